// Where a video goes and how it ends: only to the local file named, never
// over one of the run's inputs, and finished however the run is ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;

constexpr int kRate = 48'000;

using VideoFiles = korval_run::FolderTest;

// A port on the loopback interface that takes connections and counts what
// arrives; the test never reads from it during the run, so a writer would
// find it open and keep writing into the queue.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // Connections made so far, and the bytes each had sent.
  int connections(size_t& bytes) {
    int count = 0;
    bytes = 0;
    for (int peer; (peer = accept(fd_, nullptr, nullptr)) >= 0; ++count) {
      char buffer[4096];
      for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) bytes += static_cast<size_t>(n);
      close(peer);
    }
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// FFmpeg reads "http://", "tcp://" and "pipe:" as protocols. Even with
// folders of those names in place, a video so named is refused: nothing
// connects, nothing lands in the folders or on standard output, and the
// same name written as a path (./pipe:x.mp4) is an ordinary local file.
TEST_F(VideoFiles, UrlsAreRefusedAndNothingConnects) {
  Listener server;
  ASSERT_GT(server.port(), 0);
  std::string where = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string scheme : {"http", "tcp"}) {
    fs::create_directories(dir_ / (scheme + ":") / where);
    std::string url = scheme + "://" + where + "/x.mp4";
    Result r = run_korval({"--headless", "--run-for=2", "--audio=tone:440", "--video=" + url}, dir_);
    EXPECT_EQ(r.code, 2) << url << ": " << r.err;
    EXPECT_NE(r.err.find("korval: --video: \"" + url + "\" reads as a URL; a video is a local file only"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(dir_ / (scheme + ":") / where)) << url;
  }
  size_t bytes = 0;
  EXPECT_EQ(server.connections(bytes), 0);
  EXPECT_EQ(bytes, 0u);

  Result piped = run_korval({"--headless", "--run-for=2", "--audio=tone:440", "--video=pipe:x.mp4"}, dir_);
  EXPECT_EQ(piped.code, 2) << piped.err;
  EXPECT_NE(piped.err.find("\"pipe:x.mp4\" reads as a URL"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "pipe:x.mp4"));

  Result local = run_korval({"--headless", "--run-for=1", "--audio=tone:440", "--video=./pipe:x.mp4"}, dir_);
  EXPECT_EQ(local.code, 124) << local.err;
  EXPECT_EQ(local.out.find("ftyp"), std::string::npos) << "the video went to standard output";
  EXPECT_GT(korval_media::read_media(dir_ / "pipe:x.mp4", false).video.frames, 50);
}

// The name of a file the run reads, whichever way it reads it, is no
// name for its video: exit code 2, and the file stays as it was.
TEST_F(VideoFiles, AVideoThatIsAnInputIsRefused) {
  std::vector<int16_t> song(2 * kRate);
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<int16_t>(6000 * std::sin(0.01 * i));
  wav_file::write_wav(dir_ / "same.mp4", kRate, 2, song);  // a WAV under a video's name
  wav_file::write_wav(dir_ / "first.wav", kRate, 2, song);
  std::string before = korval_run::slurp(dir_ / "same.mp4");
  fs::create_hard_link(dir_ / "same.mp4", dir_ / "linked.mp4");
  fs::create_directories(dir_ / "data");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* ini;    // the KORVAL.INI of the current folder, when not null
    const char* video;  // where the file is, and the video's name
  };
  const Case cases[] = {
      {"the sound", {"--audio=same.mp4"}, nullptr, "same.mp4"},
      {"a plain word", {"same.mp4"}, nullptr, "same.mp4"},
      {"a plain word played later", {"first.wav", "same.mp4"}, nullptr, "same.mp4"},
      {"the CD input", {"--cd=file:same.mp4"}, nullptr, "same.mp4"},
      {"the picture", {"F=SAME.MP4"}, nullptr, "same.mp4"},
      {"the picture in an append folder", {"--append=data", "F=BACK.MP4"}, nullptr, "data/back.mp4"},
      {"the picture by a DOS path", {"F=.\\DATA\\BACK.MP4"}, nullptr, "data/back.mp4"},
      {"the INI file", {"INI=same.mp4"}, nullptr, "same.mp4"},
      {"the INI's picture", {}, "BITMAP=Same.Mp4\r\n", "same.mp4"},
      {"a hard link", {"--audio=linked.mp4"}, nullptr, "same.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string video = c.video;
    if (video != "same.mp4") fs::rename(dir_ / "same.mp4", dir_ / video);
    if (c.ini) std::ofstream(dir_ / "KORVAL.INI", std::ios::binary) << c.ini;
    std::vector<std::string> args{"--headless", "--run-for=1", "--video=" + video};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_korval(args, dir_);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("korval: --video: " + video + " is an input of this run"), std::string::npos) << r.err;
    EXPECT_EQ(korval_run::slurp(dir_ / video), before);
    if (video != "same.mp4") fs::rename(dir_ / video, dir_ / "same.mp4");
    fs::remove(dir_ / "KORVAL.INI");
  }
  // Another file of the same size and name elsewhere is no input.
  fs::copy_file(dir_ / "same.mp4", dir_ / "data" / "same.mp4");
  Result r = run_korval({"--headless", "--run-for=1", "--audio=same.mp4", "--video=data/same.mp4"}, dir_);
  EXPECT_EQ(r.code, 124) << r.err;
}

// A video that cannot be made is removed only when this run made it: a
// link to a device, or a file that was there, keeps its name.
TEST_F(VideoFiles, AFileThatCannotBeMadeGoesOnlyWhenThisRunMadeIt) {
  auto run_limited = [&](const std::string& video) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{100, 100};  // less than the header
      setrlimit(RLIMIT_FSIZE, &limit);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(KORVAL_BINARY, KORVAL_BINARY, "--headless", "--run-for=1", "--audio=tone:440", video.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run_limited("--video=fresh.webm"), 2);
  EXPECT_FALSE(fs::exists(dir_ / "fresh.webm"));
  std::ofstream(dir_ / "there.webm") << "old";
  EXPECT_EQ(run_limited("--video=there.webm"), 2);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "there.webm"));
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", dir_ / "full.mp4");
  Result r = run_korval({"--headless", "--run-for=1", "--audio=tone:440", "--video=full.mp4"}, dir_);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("--video: cannot write full.mp4: No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "full.mp4"));
}

// korval writing an endless video, sent `sig` once the file holds a
// second or so: the exit status it ends with.
int end_by_signal(const fs::path& dir, const std::string& video, int sig) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(KORVAL_BINARY, KORVAL_BINARY, "--audio=tone:440", "--video-size=320x240", ("--video=" + video).c_str(),
          nullptr);
    _exit(127);
  }
  // However slow the machine, the file grows until the signal comes.
  struct stat file {};
  int status = 0;
  while (stat((dir / video).c_str(), &file) != 0 || file.st_size < 200'000) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;  // ended by itself: a fault
    usleep(20'000);
  }
  kill(pid, sig);
  waitpid(pid, &status, 0);
  return status;
}

// Whatever signal ends the run (SIGKILL apart), every container is
// finished: it decodes without an error, knows its duration, and holds the
// sound to the last picture's end.
TEST_F(VideoFiles, EverySignalThatEndsTheRunLeavesAFinishedFile) {
  for (const char* video : {"run.webm", "run.mkv", "run.mp4"}) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(video) + " " + strsignal(sig));
      int status = end_by_signal(dir_, video, sig);
      if (sig == SIGINT) {  // Ctrl-Break: the program ends itself
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 254);
      } else {  // ended by the signal, as without the file, once it is finished
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
      }
      korval_media::Soundness s = korval_media::soundness_of(dir_ / video);
      ASSERT_TRUE(s.media.opened);
      EXPECT_EQ(s.errors, 0);
      EXPECT_TRUE(s.duration_known);
      EXPECT_GT(s.media.video.frames, 35);
      EXPECT_NEAR(s.media.audio.end, s.media.video.end, 0.05);
      fs::remove(dir_ / video);
    }
  }
}

// A reader that counts frames (ffmpeg's own, with -f null) puts each at
// its time rounded to the stream's frame rate, from the file's start: two
// frames must never round to one. Matroska keeps milliseconds, and the
// AAC encoder's priming moves the start off the frames' grid.
TEST_F(VideoFiles, MatroskaFramesRoundToFramesOfTheirOwn) {
  // WebM's file starts at the sound too, Opus's pre-skip before time 0.
  for (const char* file : {"run.mkv", "run.webm"}) {
    for (const char* rate : {"--fps=70", "--fps=25", "--fps=30"}) {
      SCOPED_TRACE(std::string(file) + " " + rate);
      Result r = run_korval({"--headless", "--run-for=3", "--audio=tone:440", std::string("--video=") + file,
                             "--video-size=160x120", rate},
                            dir_);
      ASSERT_EQ(r.code, 124) << r.err;
      AVFormatContext* in = nullptr;
      ASSERT_GE(avformat_open_input(&in, (dir_ / file).c_str(), nullptr, nullptr), 0);
      ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
      int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      ASSERT_GE(index, 0);
      AVStream* stream = in->streams[index];
      AVRational frame = av_inv_q(stream->r_frame_rate);
      int64_t start = av_rescale_q(in->start_time, AV_TIME_BASE_Q, stream->time_base);
      AVPacket* packet = av_packet_alloc();
      int64_t last = INT64_MIN, count = 0, clashes = 0;
      while (av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == index) {
          int64_t n = av_rescale_q(packet->pts - start, stream->time_base, frame);
          clashes += n <= last;
          last = n;
          ++count;
        }
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
      avformat_close_input(&in);
      EXPECT_GT(count, 60);
      EXPECT_EQ(clashes, 0);
    }
  }
}

}  // namespace
