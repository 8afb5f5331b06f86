// Where the single-instance socket lives: one per user and display, and only
// in a directory that nobody else can enter; the command line's commands and
// the one-line form they travel in.
#include "desktop/single_instance.h"
#include "input/backends.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/command_line.h"
#include "client/instance_client.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace corvalt::desktop {
namespace {

using client::CommandLineRequest;
using client::parse_command_line;

// Sets an environment variable for the life of the object.
class EnvSet {
 public:
  EnvSet(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvSet() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::optional<std::string> path_for(const std::string& display, std::string* why = nullptr) {
  EnvSet d("DISPLAY", display);
  std::string ignored;
  return client::socket_path(why ? why : &ignored);
}

TEST(SingleInstanceSocket, OnePerDisplayInThePrivateRuntimeDirectory) {
  test::TempDir runtime("runtime");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  EnvSet r("XDG_RUNTIME_DIR", runtime.path().string());

  const auto zero = path_for(":5");
  ASSERT_TRUE(zero);
  EXPECT_EQ(fs::path(*zero).parent_path(), runtime.path());
  // The same display, written three ways; the screen number does not count.
  EXPECT_EQ(path_for(":5.0"), zero);
  EXPECT_EQ(path_for("unix:5.1"), zero);
  EXPECT_NE(path_for(":6"), zero);
  EXPECT_NE(path_for("otherhost:5"), zero);
  // Nothing in the display name can lead out of the directory.
  EXPECT_EQ(fs::path(*path_for("../../x:5")).parent_path(), runtime.path());
}

TEST(SingleInstanceSocket, WithoutAnXDisplayTheWaylandDisplayNamesIt) {
  test::TempDir runtime("runtime");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  EnvSet r("XDG_RUNTIME_DIR", runtime.path().string());
  EnvSet w("WAYLAND_DISPLAY", "wayland-1");
  const auto x = path_for(":1");
  const auto wayland = path_for("");
  ASSERT_TRUE(x && wayland);
  EXPECT_NE(x, wayland);
  EXPECT_EQ(fs::path(*wayland).parent_path(), runtime.path());
  EnvSet w2("WAYLAND_DISPLAY", "/run/user/0/../../wayland-2");
  EXPECT_EQ(fs::path(*path_for("")).parent_path(), runtime.path());
}

// Without a private runtime directory the socket goes to ~/.corvalt/run,
// which only the user can own: a shared /tmp would let anybody create the
// directory first.
TEST(SingleInstanceSocket, WithoutAPrivateRuntimeDirectoryItLivesUnderTheHome) {
  test::TempHome home;
  const fs::path run = home.path() / ".corvalt" / "run";
  test::TempDir shared("runtime");
  fs::permissions(shared.path(), fs::perms::all);  // 0777: anyone could plant a socket
  for (const std::string& runtime : {std::string(), shared.path().string()}) {
    SCOPED_TRACE("XDG_RUNTIME_DIR=" + runtime);
    EnvSet r("XDG_RUNTIME_DIR", runtime);
    const auto path = path_for(":5");
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).parent_path(), run);
    struct stat st {};
    ASSERT_EQ(lstat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(SingleInstanceSocket, ADirectoryOthersCanEnterOrOwnIsRefused) {
  test::TempHome home;
  EnvSet r("XDG_RUNTIME_DIR", "");
  const fs::path base = home.path() / ".corvalt";
  const fs::path run = base / "run";
  fs::create_directories(run);
  fs::permissions(base, fs::perms::owner_all);

  struct Case {
    fs::path dir;
    fs::perms perms;
    const char* why;
  };
  for (const Case& c :
       {Case{run, fs::perms::all, "is not a private directory"},
        Case{run, fs::perms::owner_all | fs::perms::group_read, "is not a private directory"},
        Case{base, fs::perms::all, "only this user can change"}}) {
    SCOPED_TRACE(c.dir.string());
    fs::permissions(c.dir, c.perms);
    std::string why;
    EXPECT_FALSE(path_for(":5", &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    fs::permissions(c.dir, fs::perms::owner_all);
    ASSERT_TRUE(path_for(":5"));
  }

  // Someone else's directory, even a private one.
  if (getuid() != 0) GTEST_SKIP() << "handing a directory to another user needs root";
  for (const fs::path& dir : {run, base}) {
    SCOPED_TRACE(dir.string());
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(path_for(":5"));
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
  }
}

TEST(InstanceCommandLine, RequestsRoundTripAndAnythingElseIsRefused) {
  for (const InstanceCommand& c :
       {InstanceCommand{CommandKind::Toggle, ""}, InstanceCommand{CommandKind::Start, ""},
        InstanceCommand{CommandKind::Stop, ""}, InstanceCommand{CommandKind::Status, ""},
        InstanceCommand{CommandKind::Play, "Daily run"},
        InstanceCommand{CommandKind::Play, "caf\xc3\xa9 \"x\""},
        InstanceCommand{CommandKind::Play, std::string(kMaxSentMacroName, 'a')}}) {
    const auto line = request_line(c);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->back(), '\n');
    const auto back = parse_request(line->substr(0, line->size() - 1));
    ASSERT_TRUE(back) << *line;
    EXPECT_EQ(back->kind, c.kind);
    EXPECT_EQ(back->macro_name, c.macro_name);
  }
  // Names that cannot be one line of the protocol are not sent.
  for (const std::string& name : {std::string(), std::string("a\nstop"), std::string("a\rb"),
                                  std::string(kMaxSentMacroName + 1, 'a')})
    EXPECT_FALSE(request_line({CommandKind::Play, name}));
  for (const char* line : {"", "Toggle", "toggle ", " status", "play", "play ", "stop\r",
                           "activate now", "play a\x7f"})
    EXPECT_FALSE(parse_request(line)) << line;

  // Answers are read for what was asked only.
  EXPECT_EQ(parse_reply("ok running key", CommandKind::Status)->status, "running key");
  EXPECT_FALSE(parse_reply("ok", CommandKind::Status));
  EXPECT_FALSE(parse_reply("ok stopped", CommandKind::Stop));
  EXPECT_FALSE(parse_reply("unknown-macro", CommandKind::Toggle));
  EXPECT_EQ(parse_reply("unknown-macro", CommandKind::Play)->outcome,
            CommandReply::Outcome::UnknownMacro);
  // A refusal, with its reason, answers a start or a toggle only.
  const CommandReply refused{CommandReply::Outcome::Refused, "Recording needs an X11 session"};
  EXPECT_EQ(reply_line(refused), "refused Recording needs an X11 session\n");
  for (const CommandKind kind : {CommandKind::Start, CommandKind::Toggle}) {
    const auto back = parse_reply("refused Recording needs an X11 session", kind);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->outcome, CommandReply::Outcome::Refused);
    EXPECT_EQ(back->status, "Recording needs an X11 session");
  }
  EXPECT_FALSE(parse_reply("refused x", CommandKind::Stop));
  EXPECT_FALSE(parse_reply("refused ", CommandKind::Start));
}

TEST(InstanceCommandLine, StatusLines) {
  using A = RunStatus::Activity;
  EXPECT_EQ(status_line({}), "stopped");
  EXPECT_EQ(status_line({A::Running, ActionKind::Click, ""}), "running click");
  EXPECT_EQ(status_line({A::Running, ActionKind::Key, ""}), "running key");
  EXPECT_EQ(status_line({A::Running, ActionKind::Wiggle, ""}), "running wiggle");
  EXPECT_EQ(status_line({A::Playing, ActionKind::Macro, "Daily run"}), "playing Daily run");
  EXPECT_EQ(status_line({A::Playing, ActionKind::Macro, ""}), "playing");
  EXPECT_EQ(status_line({A::Recording, ActionKind::Macro, ""}), "recording");
  EXPECT_EQ(status_line({A::Running, ActionKind::Click, "", "double, ±50 ms"}),
            "running click (double, ±50 ms)");
  EXPECT_EQ(status_line({A::Playing, ActionKind::Macro, "Daily run", "speed 2x"}),
            "playing Daily run (speed 2x)");
  EXPECT_EQ(status_line({A::Stopped, ActionKind::Click, "", "double"}), "stopped");
}

TEST(CommandLine, CommandsAndTheirArguments) {
  struct Case {
    std::vector<std::string> args;
    CommandLineRequest request;
    CommandKind kind = CommandKind::Toggle;
    std::string name{};
  };
  const std::vector<Case> cases = {
      {{}, CommandLineRequest::Run},
      {{"--toggle"}, CommandLineRequest::Command, CommandKind::Toggle},
      {{"--start"}, CommandLineRequest::Command, CommandKind::Start},
      {{"--stop"}, CommandLineRequest::Command, CommandKind::Stop},
      {{"--status"}, CommandLineRequest::Command, CommandKind::Status},
      {{"--play", "Daily run"}, CommandLineRequest::Command, CommandKind::Play, "Daily run"},
      {{"--play=--stop"}, CommandLineRequest::Command, CommandKind::Play, "--stop"},
      {{"--play"}, CommandLineRequest::Invalid},
      {{"--play", ""}, CommandLineRequest::Invalid},
      {{"--play", "two\nlines"}, CommandLineRequest::Invalid},
      {{"--toggle", "--stop"}, CommandLineRequest::Invalid},
      {{"--status", "x"}, CommandLineRequest::Invalid},
      {{"--play", "a", "b"}, CommandLineRequest::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const auto parsed = parse_command_line(c.args);
    EXPECT_EQ(parsed.request, c.request) << parsed.problem;
    if (c.request != CommandLineRequest::Command) continue;
    EXPECT_EQ(parsed.command.kind, c.kind);
    EXPECT_EQ(parsed.command.macro_name, c.name);
  }
}

// The manual page's --input line offers every choice the usage line does.
TEST(CommandLine, TheManualPageNamesEveryInputChoice) {
  std::vector<client::InputOption> inputs;
  for (const auto& name : backend_names()) inputs.push_back({name, ""});
  const std::string usage = client::usage_line(inputs);
  const auto at = usage.find("--input ");
  ASSERT_NE(at, std::string::npos) << usage;
  const auto from = at + 8;
  const std::string choices = usage.substr(from, usage.find_first_of(" ]", from) - from);
  std::ifstream file(std::string(CORVALT_TEST_DATA_DIR) + "/../assets/man/corvalt.1.in");
  ASSERT_TRUE(file);
  std::string line;
  while (std::getline(file, line) && line.rfind(".BI \\-\\-input", 0) != 0) {
  }
  ASSERT_FALSE(line.empty()) << "no --input in the manual page";
  std::size_t start = 0;
  for (std::size_t bar = 0; start <= choices.size(); start = bar + 1) {
    bar = choices.find('|', start);
    if (bar == std::string::npos) bar = choices.size();
    const std::string choice = choices.substr(start, bar - start);
    EXPECT_NE(line.find(choice), std::string::npos) << choice << " is not in: " << line;
  }
}

}  // namespace
}  // namespace corvalt::desktop
