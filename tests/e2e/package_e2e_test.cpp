// What `cmake --install` and the Debian package put on a machine: each file
// once, in the standard places, the binaries stripped, the desktop entry and
// the AppStream metainfo valid, the runtime dependencies worked out from the
// libraries; and the installed program runs from there.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/corvalt_child.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int st = pclose(pipe);
  result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return result;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// Every regular file under `root`, as paths relative to it.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

// The layout below the installation prefix.
std::set<std::string> expected_files() {
  std::set<std::string> files = {
      "bin/corvalt",
      "libexec/corvalt/corvalt-window",
      "libexec/corvalt/corvalt-guard",
      "share/applications/corvalt.desktop",
      "share/applications/corvalt-guard.desktop",
      "share/metainfo/io.github.corvalt.corvalt.metainfo.xml",
      "share/man/man1/corvalt.1.gz",
      "share/doc/corvalt/changelog.gz",
  };
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string n = std::to_string(size);
    files.insert("share/icons/hicolor/" + n + "x" + n + "/apps/corvalt.png");
  }
  return files;
}

// The checks shared by both ways of installing, on a tree rooted at `prefix`.
// `installed_at`: where the tree under `prefix` lives once installed.
void check_installed_tree(const fs::path& prefix, const fs::path& installed_at) {
  EXPECT_EQ(files_under(prefix), expected_files());

  // The command, the window program it runs and the window's guard.
  for (const char* binary :
       {"bin/corvalt", "libexec/corvalt/corvalt-window", "libexec/corvalt/corvalt-guard"}) {
    SCOPED_TRACE(binary);
    const auto sections = run("readelf -S " + quoted(prefix / binary));
    ASSERT_EQ(sections.status, 0) << sections.output;
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_LT(fs::file_size(prefix / binary), 4u << 20);
  }

  // KWin grants its fake input to the program a desktop entry's Exec names:
  // the window program's, and the guard's in a second entry kept out of menus.
  struct Entry {
    const char* file;
    const char* program;
    bool hidden;
  };
  for (const Entry& entry :
       {Entry{"corvalt.desktop", "libexec/corvalt/corvalt-window", false},
        Entry{"corvalt-guard.desktop", "libexec/corvalt/corvalt-guard", true}}) {
    SCOPED_TRACE(entry.file);
    const fs::path file = prefix / "share/applications" / entry.file;
    const auto desktop = run("desktop-file-validate " + quoted(file));
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "");
    const std::string text = read_file(file);
    EXPECT_NE(text.find("\nExec=" + (installed_at / entry.program).string() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"), std::string::npos);
    EXPECT_EQ(text.find("\nNoDisplay=true\n") != std::string::npos, entry.hidden);
  }
  const auto metainfo =
      run("appstreamcli validate --no-net --pedantic " +
          quoted(prefix / "share/metainfo/io.github.corvalt.corvalt.metainfo.xml"));
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
  // The release the metainfo announces is the program's version.
  EXPECT_NE(read_file(prefix / "share/metainfo/io.github.corvalt.corvalt.metainfo.xml")
                .find(std::string("<release version=\"") + CORVALT_VERSION_TEXT + "\""),
            std::string::npos);

  // The manual page renders without a warning and has every option that
  // --help lists, and the exit statuses.
  const auto manual = run("LC_ALL=C MANWIDTH=80 man --warnings -l " +
                          quoted(prefix / "share/man/man1/corvalt.1.gz") + " 2>&1 >/dev/null");
  EXPECT_EQ(manual.status, 0) << manual.output;
  EXPECT_EQ(manual.output, "");
  const std::string page =
      run("LC_ALL=C MANWIDTH=80 man -l " + quoted(prefix / "share/man/man1/corvalt.1.gz")).output;
  const std::string help = run(quoted(prefix / "bin/corvalt") + " --help").output;
  for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    const std::string option = help.substr(at, help.find_first_of(" |]\n'", at) - at);
    EXPECT_NE(page.find(option), std::string::npos) << option << " is not in the manual page";
  }
  for (const char* part : {"EXIT STATUS", "FILES", "HOTKEY", "~/.corvalt/settings.json"})
    EXPECT_NE(page.find(part), std::string::npos) << part;

  const auto version = run(quoted(prefix / "bin/corvalt") + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("Corvalt ") + CORVALT_VERSION_TEXT + "\n");
}

TEST(PackageE2E, InstallPutsEachFileOnceStrippedAndTheProgramRunsFromThere) {
  const fs::path prefix = fs::path(std::getenv("HOME")) / "prefix";
  const auto install = run(std::string(CORVALT_CMAKE) + " --install " + quoted(CORVALT_BUILD_ROOT) +
                           " --prefix " + quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.output;
  check_installed_tree(prefix, prefix);

  // The installed command finds the installed window program, which opens
  // its window with no data files beside it.
  ChildHome home;
  Corvalt corvalt(std::getenv("DISPLAY"), home, {.binary = (prefix / "bin/corvalt").string()});
  WindowFinder wm(std::getenv("DISPLAY"));
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << corvalt.err();
  wm.request_close(*window);
  EXPECT_EQ(corvalt.wait_exit(), 0);
  EXPECT_EQ(corvalt.err(), "");
}

TEST(PackageE2E, DebianPackageHoldsTheLayoutAndItsRuntimeDependencies) {
  const fs::path out = fs::path(std::getenv("HOME")) / "cpack";
  const auto cpack =
      run(std::string(CORVALT_CPACK) + " --config " +
          quoted(fs::path(CORVALT_BUILD_ROOT) / "CPackConfig.cmake") + " -B " + quoted(out));
  ASSERT_EQ(cpack.status, 0) << cpack.output;
  std::vector<fs::path> debs;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".deb") debs.push_back(e.path());
  ASSERT_EQ(debs.size(), 1u) << cpack.output;
  const fs::path deb = debs.front();
  const std::string arch = run("dpkg --print-architecture").output;
  EXPECT_EQ(deb.filename().string(), std::string("corvalt_") + CORVALT_VERSION_TEXT + "_" +
                                         arch.substr(0, arch.size() - 1) + ".deb");

  const auto field = [&](const std::string& name) {
    std::string value = run("dpkg-deb -f " + quoted(deb) + " " + name).output;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(field("Package"), "corvalt");
  EXPECT_EQ(field("Version"), CORVALT_VERSION_TEXT);
  // The window as a native Wayland client needs Qt's Wayland platform.
  EXPECT_NE(field("Recommends").find("qt6-wayland"), std::string::npos);
  // From the libraries the binary links, with their minimum versions.
  const std::string depends = field("Depends");
  for (const char* library :
       {"libc6 (>=", "libqt6core6 (>=", "libqt6gui6 (>=", "libqt6widgets6 (>=", "libx11-6",
        "libxtst6", "libxkbcommon0", "libwayland-client0"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;

  const fs::path root = fs::path(std::getenv("HOME")) / "root";
  const auto extract = run("dpkg -x " + quoted(deb) + " " + quoted(root));
  ASSERT_EQ(extract.status, 0) << extract.output;
  check_installed_tree(root / "usr", "/usr");
  EXPECT_EQ(files_under(root).size(), expected_files().size());  // nothing outside /usr

  // Debian's own checker finds no error in the package. The project has not
  // chosen its licence yet, so there is no copyright file to install.
  if (run("command -v lintian").status != 0) GTEST_SKIP() << "lintian is not installed";
  const auto lintian = run("lintian --tag-display-limit 0 " + quoted(deb));
  for (const auto& line : lines_of(lintian.output))
    if (line.rfind("E: ", 0) == 0)
      EXPECT_NE(line.find(": no-copyright-file"), std::string::npos) << line;
}

}  // namespace
}  // namespace corvalt::test
