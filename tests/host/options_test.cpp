/*
 * Checks how a list of command-line words becomes an Options value, or a message that names the
 * word at fault, and what the clock, the sound source and the window title then come to. The tests
 * go through the parse helper below and look at single fields or at a piece of the message.
 * Parsing looks at the disk, so several tests first make real files and folders. One test changes
 * HOME and XDG_CONFIG_HOME for the whole process and another locks a folder; both undo this at
 * their end, so an early exit from them would leave it behind.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <stdlib.h>

#include "temp_folder.h"

namespace host {
namespace {

// Runs parse_options with a fresh message string. The caller's error is overwritten on success
// too, so a string used for several calls does not keep an old message. Tests that expect success
// can leave it out.
std::optional<Options> parse(std::vector<std::string> args, std::string* error = nullptr) {
  std::string e;
  auto o = parse_options(args, e);
  if (error) *error = e;
  return o;
}

TEST(Options, DefaultsFollowTheWindowOrHeadless) {
  auto o = parse({});
  ASSERT_TRUE(o);
  // Asked through clock_of and audio_of rather than read from the fields, because the default
  // depends on whether the run is headless.
  EXPECT_EQ(clock_of(*o), hw::ClockKind::real);
  EXPECT_EQ(audio_of(*o), "auto");
  EXPECT_EQ(o->card.kind, hw::CardKind::sb16);
  EXPECT_EQ(o->card.port, 0x220);
  EXPECT_EQ(o->card.irq, 5);
  EXPECT_EQ(o->card.dma, 1);
  EXPECT_EQ(o->memory_kb, 560u);
  auto h = parse({"--headless"});
  EXPECT_EQ(clock_of(*h), hw::ClockKind::virtual_time);
  EXPECT_EQ(audio_of(*h), "demo");
  // A clock that is named outright wins over the headless default.
  EXPECT_EQ(clock_of(*parse({"--headless", "--clock=real"})), hw::ClockKind::real);
}

TEST(Options, ProgramArgumentsPassUnchanged) {
  // Options are still recognised after a program word, so --headless takes effect. The bare -- is
  // dropped and ends the options: --card=pro behind it goes to the program, and the card stays an
  // sb16.
  auto o = parse({"INI=X.INI", "--headless", "/?", "-x", "--", "--card=pro", "F=a.gif"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->card.kind, hw::CardKind::sb16);
  EXPECT_EQ(o->program_args,
            (std::vector<std::string>{"INI=X.INI", "/?", "-x", "--card=pro", "F=a.gif"}));
}

// Plain words are sound files, played in turn; the program's own words
// (with =, ?, /?) stay its, in order. A word that names no file, or a
// folder, is refused naming it, as is a file beside --audio.
TEST(Options, PlainWordsAreSoundFilesPlayedInTurn) {
  test_files::TempFolder folder;
  const std::filesystem::path& dir = folder.path();
  std::string a = dir / "a.wav", b = dir / "b.flac";
  // The temporary stream closes at the end of the statement, so the file is there before parse
  // looks for it. Four bytes will do, as parsing does not need a playable sound.
  std::ofstream(a) << "RIFF";
  std::ofstream(b) << "fLaC";
  auto o = parse({"INI=X.INI", a, "?", b, "/?"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->files, (std::vector<std::string>{a, b}));
  // With several files, the sound source is the first of them.
  EXPECT_EQ(audio_of(*o), a);
  EXPECT_EQ(o->program_args, (std::vector<std::string>{"INI=X.INI", "?", "/?"}));
  // Behind -- a word is not looked up on disk: the missing song is no error, and the file that
  // does exist is passed on instead of played.
  o = parse({"--", "no_such_song.flac", a});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->files.empty());
  EXPECT_EQ(o->program_args, (std::vector<std::string>{"no_such_song.flac", a}));
  // A refused command line and a piece of text that its message must contain.
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case refused[] = {
      {{"no_such_song.ogg"}, "no such file 'no_such_song.ogg'"},
      {{a, "nosuch.ogg"}, "'nosuch.ogg'"},
      {{dir.string()}, "'" + dir.string() + "' is a folder"},
      {{a, "--audio=demo"}, "'" + a + "'"},
  };
  for (const Case& c : refused) {
    std::string error;
    EXPECT_FALSE(parse(c.args, &error)) << c.named;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

// A word with one dash is the program's, but the user hears why nothing
// happened: only before "--", and not for numbers such as SHIFT=-20.
TEST(Options, SingleDashWordsGetAHint) {
  // Two of the six words earn a hint, -x and -help. SHIFT=-20 does not begin with a dash, -5 is a
  // number, and -v and -h stand behind --, where -h does not ask for help either. All six still
  // reach the program in their order.
  auto o = parse({"-x", "SHIFT=-20", "-5", "-help", "--", "-v", "-h"});
  ASSERT_TRUE(o);
  ASSERT_EQ(o->notices.size(), 2u);
  EXPECT_EQ(o->notices[0], "-x goes to the program; machine options begin with -- (see korval --help)");
  EXPECT_TRUE(o->notices[1].starts_with("-help goes to the program"));
  EXPECT_EQ(o->program_args, (std::vector<std::string>{"-x", "SHIFT=-20", "-5", "-help", "-v", "-h"}));
  EXPECT_FALSE(o->help);
}

// -h is --help, as in every other command; the program's "?" stays its own.
TEST(Options, DashHIsHelp) {
  auto o = parse({"-h"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->help);
  EXPECT_TRUE(o->notices.empty());
  o = parse({"?"});
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->help);
  EXPECT_EQ(o->program_args, (std::vector<std::string>{"?"}));
}

TEST(Options, WindowTitleNamesTheSource) {
  struct Case {
    std::vector<std::string> args;
    const char* title;
  };
  // A path is cut down to its file name, with or without the file: prefix. Tones and capture
  // devices keep their whole text, so the dots in 440.5 and 2.0 and the space in the device name
  // survive.
  const Case cases[] = {
      {{}, "KORVAL \u2014 auto"},
      {{"--headless"}, "KORVAL \u2014 demo"},
      {{"--audio=/music/a b/song.flac"}, "KORVAL \u2014 song.flac"},
      {{"--audio=file:../x.wav"}, "KORVAL \u2014 x.wav"},
      {{"--audio=tone:440.5"}, "KORVAL \u2014 tone:440.5"},
      {{"--audio=capture:USB Mic 2.0"}, "KORVAL \u2014 capture:USB Mic 2.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(window_title(*parse(c.args)), c.title);
  EXPECT_EQ(window_title(*parse({"/music/a.wav", "b.flac"}), "/music/b.flac", "0:07 / 3:00"),
            "KORVAL \u2014 b.flac 0:07 / 3:00");
}

TEST(Options, PlayPositionInMinutesAndSeconds) {
  constexpr hw::Nanos kS = hw::kNanosPerSecond;
  struct Case {
    hw::Nanos at;
    std::optional<hw::Nanos> length;
    const char* text;
  };
  // Fractions are cut, not rounded: one nanosecond short of 84 s still reads 1:23, and 290.5 s
  // reads 4:50. Hours appear once there are any, with the minutes then in two digits: 3723 s is
  // 3600 + 2 * 60 + 3, so 1:02:03. Without a known length the slash is left out as well.
  const Case cases[] = {
      {0, 60 * kS, "0:00 / 1:00"},
      {83 * kS + kS - 1, 290 * kS + kS / 2, "1:23 / 4:50"},  // whole seconds gone by
      {3723 * kS, 4200 * kS, "1:02:03 / 1:10:00"},
      {5 * kS, std::nullopt, "0:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(play_position(c.at, c.length), c.text);
}

TEST(Options, EachOptionSetsItsValueInBothForms) {
  auto tmp = std::filesystem::temp_directory_path().string();
  // The same values are given once as --name=value and once as two words, and must come out alike.
  for (bool separate : {false, true}) {
    // The temporary folder serves wherever a folder has to exist. The keys are out of order and
    // the floppy letter is small on purpose, as the checks below look at what parsing makes of
    // them.
    std::vector<std::pair<std::string, std::string>> given = {
        {"--clock", "virtual"}, {"--audio", "tone:440"}, {"--card", "pro"},
        {"--card-port", "0x240"}, {"--card-irq", "7"}, {"--card-dma", "3"},
        {"--memory", "400"}, {"--keys", "2:1 1.5:F4"}, {"--screenshot", "2.5:shot.png"},
        {"--frames", "frames"}, {"--run-for", "10.25"}, {"--append", tmp + ":" + tmp},
        {"--trace", "t.txt"}, {"--trace-ports", "0x40-0x43,22e"}, {"--drive", "D:" + tmp},
        {"--floppy", "a"}};
    // --loop takes no value, so it stays out of the pairs.
    std::vector<std::string> args{"--loop"};
    for (auto& [name, value] : given) {
      if (separate) {
        args.push_back(name);
        args.push_back(value);
      } else {
        args.push_back(name + "=" + value);
      }
    }
    std::string error;
    auto o = parse(args, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->loop);
    EXPECT_EQ(o->clock, hw::ClockKind::virtual_time);
    EXPECT_EQ(o->audio, "tone:440");
    EXPECT_EQ(o->card.kind, hw::CardKind::pro);
    EXPECT_EQ(o->card.port, 0x240);
    EXPECT_EQ(o->card.irq, 7);
    EXPECT_EQ(o->card.dma, 3);
    EXPECT_EQ(o->memory_kb, 400u);
    ASSERT_EQ(o->keys.size(), 2u);
    EXPECT_EQ(o->keys[0].time, 1'500'000'000);  // sorted by time
    // The scan code is in the high byte and the character in the low one; F4 has scan code 0x3E
    // and no character.
    EXPECT_EQ(o->keys[0].key.code, 0x3E00);
    ASSERT_EQ(o->screenshots.size(), 1u);
    EXPECT_EQ(o->screenshots[0].time, 2'500'000'000);
    EXPECT_EQ(o->screenshots[0].file, "shot.png");
    EXPECT_EQ(o->frames_dir, "frames");
    EXPECT_EQ(o->run_for, 10'250'000'000);
    // The value is split at the colon and a folder named twice is kept twice. Naming folders
    // replaces the default ones, since nothing else is in the list.
    EXPECT_EQ(o->append_dirs, (std::vector<std::string>{tmp, tmp}));
    EXPECT_EQ(o->trace_file, "t.txt");
    // Ports are hexadecimal with or without 0x, and a single port becomes a range that begins and
    // ends at itself.
    EXPECT_EQ(o->trace_ranges,
              (std::vector<hw::ports::Range>{{0x40, 0x43}, {0x22E, 0x22E}}));
    // --drive and --floppy fill one list in the order given. The floppy's letter is raised to a
    // capital and its entry is marked as having no disk.
    ASSERT_EQ(o->drives.size(), 2u);
    EXPECT_EQ(o->drives[0].letter, 'D');
    EXPECT_EQ(o->drives[0].host_dir, tmp);
    EXPECT_EQ(o->drives[1].letter, 'A');
    EXPECT_TRUE(o->drives[1].floppy_without_disk);
  }
}

// The user's folder under XDG_CONFIG_HOME (else ~/.config) comes before
// the shipped data, and only when it is there.
TEST(Options, UserConfigFolderComesBeforeTheShippedData) {
  namespace fs = std::filesystem;
  test_files::TempFolder folder;
  fs::path home = folder.path();
  fs::create_directories(home / "xdg" / "korval");
  fs::create_directories(home / ".config" / "korval");
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may make the pointer from getenv stale. Afterwards
  // saved_xdg serves just to tell whether the variable was set.
  std::string saved_xdg_value = saved_xdg ? saved_xdg : "";
  struct Case {
    std::optional<std::string> xdg;  // nothing: unset
    std::string first;
  };
  // Both user folders exist, so the result shows which one is preferred: an absolute
  // XDG_CONFIG_HOME wins, while an unset or a relative one falls back to .config under HOME.
  const Case cases[] = {
      {(home / "xdg").string(), (home / "xdg" / "korval").string()},
      {std::nullopt, (home / ".config" / "korval").string()},
      {"relative/ignored", (home / ".config" / "korval").string()},
  };
  setenv("HOME", home.c_str(), 1);
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    auto o = parse({});
    ASSERT_EQ(o->append_dirs.size(), 2u);
    EXPECT_EQ(o->append_dirs[0], c.first);
    EXPECT_EQ(o->append_dirs[1], KORVAL_BUILD_DATA_DIR);
  }
  // A folder that is named but missing does not fall back to .config, although that one exists
  // here; the shipped data is left alone in the list.
  setenv("XDG_CONFIG_HOME", (home / "none").c_str(), 1);
  EXPECT_EQ(parse({})->append_dirs, (std::vector<std::string>{KORVAL_BUILD_DATA_DIR}));
  // The environment belongs to the whole process, so tests that run later would otherwise look
  // into the temporary folder.
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_xdg) setenv("XDG_CONFIG_HOME", saved_xdg_value.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(Options, EmptyAppendTurnsItOff) {
  // An empty value is accepted here, unlike for --audio, and removes the default folders as well.
  auto o = parse({"--append="});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->append_dirs.empty());
}

TEST(Options, RepeatableOptionsCollect) {
  // Keys from separate options go into one list sorted by time, so the key at 1 s comes before ESC
  // at 3 s.
  auto o = parse({"--screenshot=1:a.png", "--screenshot=2:b.png", "--keys=3:ESC", "--keys=1:2"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->screenshots.size(), 2u);
  ASSERT_EQ(o->keys.size(), 2u);
  // The digit 2: scan code 0x03 in the high byte, the character 0x32 in the low one.
  EXPECT_EQ(o->keys[0].key.code, 0x0332);
}

TEST(Options, JacksAndListening) {
  // The word after --cd is its value, so song.flac does not count as a plain word to be played.
  auto o = parse({"--audio=demo", "--line=tone:440", "--cd", "song.flac", "--mic=capture", "--listen=off",
                  "--list-audio"});
  ASSERT_TRUE(o);
  EXPECT_EQ(audio_of(*o), "tone:440");  // --line is --audio: the last one holds
  EXPECT_EQ(o->cd, "song.flac");
  EXPECT_EQ(o->mic, "capture");
  EXPECT_EQ(o->listen, "off");
  EXPECT_TRUE(o->list_audio);
  auto d = parse({});
  EXPECT_TRUE(d->cd.empty() && d->mic.empty() && d->listen.empty());  // unplugged, auto
}

TEST(Options, BadValuesNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // Numbers are read to their end, so 1x is refused rather than taken as 1. A port range may not
  // run backwards or lack its end. --floppy=A and --floppy=a name the same drive and clash.
  // --headless refuses a value, and --trace refuses to go without one.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--clock=fast"}, "--clock"},
      {{"--audio="}, "--audio"},
      {{"--card=gus"}, "--card"},
      {{"--card-port=xyz"}, "--card-port"},
      {{"--card-port=10000"}, "--card-port"},
      {{"--card-irq=16"}, "--card-irq"},
      {{"--card-irq=-1"}, "--card-irq"},
      {{"--card-dma=4"}, "--card-dma"},
      {{"--card-dma=1x"}, "--card-dma"},
      {{"--memory=641"}, "--memory"},
      {{"--keys=2:NOPE"}, "--keys"},
      {{"--keys=F4"}, "--keys"},
      {{"--screenshot=shot.png"}, "--screenshot"},
      {{"--screenshot=-1:shot.png"}, "--screenshot"},
      {{"--screenshot=1:/no/such/folder/shot.png"}, "--screenshot"},
      {{"--screenshot=1:"}, "--screenshot"},
      {{"--screenshot=:shot.png"}, "--screenshot"},
      {{"--run-for=0"}, "--run-for"},
      {{"--run-for=abc"}, "--run-for"},
      {{"--append=/no/such/folder"}, "--append"},
      {{"--trace-ports=0x43-0x40"}, "--trace-ports"},
      {{"--trace-ports=0x40-"}, "--trace-ports"},
      {{"--drive=D:/no/such/folder"}, "--drive"},
      {{"--drive=/tmp"}, "--drive"},
      {{"--drive=D:"}, "--drive"},
      {{"--drive=:/"}, "--drive"},
      {{"--floppy=AB"}, "--floppy"},
      {{"--floppy=A", "--floppy=a"}, "--floppy"},
      {{"--headless=yes"}, "--headless"},
      {{"--trace"}, "--trace"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, &error)) << c.args[0];
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

// A video is rendered headless on the virtual clock unless it is to be
// watched live; its size, rate and codecs come with it.
TEST(Options, VideoImpliesHeadlessUnlessTheClockIsReal) {
  auto o = parse({"--video=run.mp4"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(clock_of(*o), hw::ClockKind::virtual_time);
  EXPECT_EQ(audio_of(*o), "demo");
  EXPECT_EQ(o->video.width, 960);
  EXPECT_EQ(o->video.height, 720);
  EXPECT_EQ(o->video.fps, 70);
  EXPECT_FALSE(o->video.lossless);
  // The named real clock keeps headless off although a video is written.
  auto live = parse({"--video=run.mkv", "--clock=real", "--video-size=640x480", "--fps=30", "--video-codec=lossless"});
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->headless);
  EXPECT_EQ(clock_of(*live), hw::ClockKind::real);
  EXPECT_EQ(live->video.width, 640);
  EXPECT_EQ(live->video.height, 480);
  EXPECT_EQ(live->video.fps, 30);
  EXPECT_TRUE(live->video.lossless);
}

// The usual frames by name; the fit, the quality and the screenshots' size
// (which need not be even) each by their words.
TEST(Options, VideoSizesByNameFitQualityAndScreenshotSize) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
    Fit fit;
    std::string quality;
  };
  const Case cases[] = {
      {{"--video-size=720p"}, 1280, 720, Fit::fit, "standard"},
      {{"--video-size=1080p", "--video-fit=stretch"}, 1920, 1080, Fit::stretch, "standard"},
      {{"--video-size=1440p", "--video-fit=fill", "--video-quality=small"}, 2560, 1440, Fit::fill, "small"},
      {{"--video-size", "2160p", "--video-quality", "fine"}, 3840, 2160, Fit::fit, "fine"},
      {{"--video-size=3840x2880"}, 3840, 2880, Fit::fit, "standard"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--video=run.mp4"};
    // The case's words follow --video, whose file name ends in .mp4 throughout.
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = parse(args);
    ASSERT_TRUE(o) << c.args[0];
    EXPECT_EQ(o->video.width, c.width) << c.args[0];
    EXPECT_EQ(o->video.height, c.height) << c.args[0];
    EXPECT_EQ(o->video.fit, c.fit) << c.args[0];
    // The option holds an index into kVideoQualities, so the names are compared and the table's
    // order may change.
    EXPECT_EQ(kVideoQualities[o->video.quality].name, c.quality) << c.args[0];
  }
  // Odd sides pass here, where a video in the default codec would refuse them.
  auto shots = parse({"--screenshot-size=1281x961", "--screenshot=1:a.png"});
  ASSERT_TRUE(shots);
  EXPECT_EQ(shots->screenshot_width, 1281);
  EXPECT_EQ(shots->screenshot_height, 961);
  EXPECT_EQ(parse({})->screenshot_width, 0);  // the screen's own indices
  EXPECT_EQ(parse({"--screenshot-size=1080p"})->screenshot_width, 1920);
  // The argument, then a piece of its message. The size names need their small p, so 1080 and
  // 1080P both fail, and 8x8 is refused although it is well formed.
  const std::vector<std::string> bad[] = {
      {"--video-size=1080", "--video-size: want WIDTHxHEIGHT"},
      {"--video-size=1080P", "--video-size: want WIDTHxHEIGHT"},
      {"--video-size=960x", "--video-size: want WIDTHxHEIGHT"},
      {"--video-size=x720", "--video-size: want WIDTHxHEIGHT"},
      {"--video-size=960x720x3", "--video-size: want WIDTHxHEIGHT"},
      {"--video-fit=crop", "--video-fit: want fit, stretch or fill"},
      {"--video-quality=best", "--video-quality: want small, standard or fine"},
      {"--screenshot-size=8x8", "--screenshot-size: want WIDTHxHEIGHT"},
  };
  for (const auto& b : bad) {
    std::string error;
    EXPECT_FALSE(parse({b[0]}, &error)) << b[0];
    EXPECT_NE(error.find(b[1]), std::string::npos) << error;
  }
}

// Folders that cannot be checked (a name too long for the system, a loop
// of links, a folder that may not be read) are no folders: a message, for
// every option that names one.
TEST(Options, FoldersThatCannotBeCheckedAreNoFolders) {
  namespace fs = std::filesystem;
  // mkdtemp writes the folder's final name over the X's in place, so it needs a string that may be
  // changed.
  std::string pattern = (fs::temp_directory_path() / "korval-folders-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(pattern.data()));
  fs::path dir = pattern;
  // A link to itself: looking up anything below it fails with too many links instead of "not
  // found".
  fs::create_symlink(dir / "loop", dir / "loop");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::none);
  // 300 letters are more than the 255 bytes that common file systems allow for one name. The
  // folder inner is never made, so the last case holds even for a user whom permissions do not
  // stop.
  const std::string folders[] = {(dir / std::string(300, 'd')).string(), (dir / "loop" / "deeper").string(),
                                 (dir / "locked" / "inner").string()};
  for (const std::string& folder : folders) {
    // The first two options name a file, so the folder around it is what gets checked; the other
    // two name the folder itself.
    const std::vector<std::string> cases[] = {
        {"--video=" + folder + "/run.mp4"}, {"--screenshot=1:" + folder + "/a.png"},
        {"--drive=D:" + folder}, {"--append=" + folder}};
    for (const auto& args : cases) {
      std::string error;
      EXPECT_FALSE(parse(args, &error)) << args[0];
      EXPECT_NE(error.find("no folder"), std::string::npos) << error;
    }
  }
  // The rights have to come back first, because remove_all must be able to open the folder.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  fs::remove_all(dir);
}

// What FFmpeg would read as a protocol is refused; the same name as a
// path (./NAME) is a local file like any other.
TEST(Options, AVideoNamedLikeAUrlIsRefused) {
  // A name counts as a URL when a scheme stands before its first colon, with or without slashes
  // after it. The last name shows that plus, dot and dash may be part of a scheme.
  for (const char* name : {"http://127.0.0.1:9/x.mp4", "tcp://127.0.0.1:9/x.mp4", "pipe:x.mp4", "file:x.mp4",
                           "a+b.c-d:x.mkv"}) {
    std::string error;
    EXPECT_FALSE(parse({std::string("--video=") + name}, &error)) << name;
    EXPECT_NE(error.find("--video: \"" + std::string(name) + "\" reads as a URL"), std::string::npos) << error;
  }
  // Neither has a scheme: in the first a slash comes before the colon, in the second nothing does.
  EXPECT_TRUE(parse({"--video=./pipe:x.mp4"}));
  EXPECT_TRUE(parse({"--video=:x.mp4"}));
}

// The 4:2:0 formats want even sides; lossless RGB takes any.
TEST(Options, OnlyHalvedColourWantsEvenSides) {
  std::string error;
  EXPECT_FALSE(parse({"--video=run.mkv", "--video-size=961x720"}, &error));
  EXPECT_NE(error.find("--video-size: libx264 keeps one colour sample per two by two pixels"), std::string::npos)
      << error;
  auto odd = parse({"--video=run.mkv", "--video-size=961x721", "--video-codec=lossless"}, &error);
  ASSERT_TRUE(odd) << error;
  EXPECT_EQ(odd->video.width, 961);
  // The limit is on the number of pixels, not on a side: 3840 * 2880 and 7680 * 1440 are both
  // 11059200 and pass. Two more rows make 11066880, which is refused; 2882 is even, so the rule on
  // even sides plays no part.
  EXPECT_TRUE(parse({"--video=run.mp4", "--video-size=3840x2880"}));
  EXPECT_TRUE(parse({"--video=run.mp4", "--video-size=7680x1440"}));
  EXPECT_FALSE(parse({"--video=run.mp4", "--video-size=3840x2882"}, &error));
  EXPECT_NE(error.find("at most 3840x2880"), std::string::npos) << error;
}

TEST(Options, HelpListsEveryOptionButTheHiddenOne) {
  std::string help = help_text();
  for (const char* name :
       {"--help", "--version", "--headless", "--clock=", "--audio=", "--loop", "--card=",
        "--card-port=", "--card-irq=", "--card-dma=", "--memory=", "--keys=", "--screenshot=",
        "--frames=", "--run-for=", "--append=", "--trace=", "--trace-ports=", "--drive=",
        "--floppy=", "--hold", "--video=", "--video-size=", "--fps=", "--video-codec=",
        "--video-fit=", "--video-quality=", "--screenshot-size="})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  // The hidden option must not show up in any form, so the search is for its bare name without
  // dashes.
  EXPECT_EQ(help.find("window-shot"), std::string::npos);
  // The defaults a user needs before the first run, and the keys.
  for (const char* text : {"default: a window when there is a display", "demo headless; auto is what the host plays",
                           "default: real with a window, virtual headless", "1 oscilloscope", "F4 mono/stereo",
                           "F1 these keys", "Keys of the control panel:", "Alt+Enter output on/off",
                           "Keys of the background chooser:", "U remove the picture"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  // Items of a line stand at least two spaces apart, so none reads as part
  // of its neighbour ("control panel F3 background chooser").
  EXPECT_EQ(help.find("panel F3"), std::string::npos);
  // The literals are joined at compile time, so KORVAL_VERSION has to be a string literal itself.
  EXPECT_EQ(version_text(), "korval " KORVAL_VERSION " (KORVAL V3.04)\n");
}

}  // namespace
}  // namespace host
