// The page's keys as numbers for the machine (src/web/page_keys.h): the
// kind in bits 20-23, Shift, Ctrl and Alt in bits 16-18, the key below.
'use strict';

const KIND_CHARACTER = 0, KIND_NAMED = 1, KIND_FUNCTION = 2, KIND_BREAK = 3, KIND_DIGIT = 4;
const NAMED = ['Escape', 'Enter', 'Tab', ' ', 'Backspace', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
               'ArrowRight', 'PageUp', 'PageDown'];
// The numeric pad without Num Lock, as the window maps it.
const PAD = { Numpad8: 'ArrowUp', Numpad2: 'ArrowDown', Numpad4: 'ArrowLeft', Numpad6: 'ArrowRight',
              Numpad9: 'PageUp', Numpad3: 'PageDown', NumpadEnter: 'Enter' };

function encodeKey(kind, value, modifiers) { return kind << 20 | modifiers << 16 | (value & 0xFFFF); }

// The number for a keydown event, or null for a key the machine does not
// take (F11 is fullscreen; lone modifiers).
function keyNumber(e) {
  const modifiers = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
  if ((e.key === 'Pause' && e.ctrlKey) || e.key === 'Cancel') return encodeKey(KIND_BREAK, 0, 0);
  const f = /^F([0-9]{1,2})$/.exec(e.key);
  if (f) {
    const n = Number(f[1]);
    return n >= 1 && n <= 12 && n !== 11 ? encodeKey(KIND_FUNCTION, n, modifiers) : null;
  }
  const key = !e.getModifierState?.('NumLock') && PAD[e.code] ? PAD[e.code] : e.key;
  if (e.altKey && /^Digit[0-9]$/.test(e.code)) return encodeKey(KIND_DIGIT, Number(e.code[5]), modifiers);
  const named = NAMED.indexOf(key);
  if (named >= 0) return encodeKey(KIND_NAMED, named, modifiers);
  if (key.length === 1 && key.charCodeAt(0) >= 0x20 && key.charCodeAt(0) <= 0x7E) {
    // Ctrl+letter: the letter, whatever the layout makes of it with Ctrl.
    const ch = e.ctrlKey && /^Key[A-Z]$/.test(e.code) ? e.code[3].toLowerCase() : key;
    return encodeKey(KIND_CHARACTER, ch.charCodeAt(0), modifiers);
  }
  return null;
}
