/*
 * Tests the Linux side of the platform layer. `open_browser` is exercised with small shell scripts
 * written by `write_fake_browser` (or inline) that record what they receive. PATH and BROWSER are
 * set per test to control which program is found. The browser runs detached, so results are read
 * by polling a record file rather than waiting on a child process. The remaining tests check that
 * the tray and raw printing report themselves as unavailable, and that lost standard streams are
 * reattached to a log file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using support::read_file, support::write_fake_browser;

/// What the fake browser received, once it wrote something (it runs detached), or empty after 10 seconds.
std::string wait_for_record(const fs::path& record)
{
    // The result of `wait_until` is ignored, so a timeout simply returns whatever the file holds
    // and shows up as a mismatch in the caller's EXPECT.
    support::wait_until([&record] { return !read_file(record).empty(); }, 10s);
    return read_file(record);
}

} // namespace

TEST(OpenBrowser, RunsXdgOpenWithTheAddressAsOneArgument)
{
    support::TempDir dir;
    fs::create_directory(dir / "bin");
    write_fake_browser(dir / "bin" / "xdg-open", dir / "opened.txt");
    // PATH holds only the fake `xdg-open`, and BROWSER is removed, so that script is the only
    // program `open_browser` can reach.
    support::ScopedEnv path("PATH", (dir / "bin").c_str());
    support::ScopedEnv browser("BROWSER", nullptr);
    // Shell syntax in the address must stay text: no shell ever reads it.
    const std::string address = "http://localhost:8765/r/x?a=1&b=2;touch '" + (dir / "pwned").string() + "' $(id)";

    EXPECT_TRUE(platform::open_browser(address));

    // The record must be exactly the address and one newline, which shows it arrived as a single
    // argument; the absent `pwned` file shows that the `;` and `$(...)` were not run.
    EXPECT_EQ(wait_for_record(dir / "opened.txt"), address + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(OpenBrowser, PrefersTheBrowserVariable)
{
    support::TempDir dir;
    fs::create_directory(dir / "bin");
    write_fake_browser(dir / "bin" / "xdg-open", dir / "xdg.txt");
    write_fake_browser(dir / "mon-navigateur", dir / "browser.txt");
    support::ScopedEnv path("PATH", (dir / "bin").c_str());
    support::ScopedEnv browser("BROWSER", (dir / "mon-navigateur").c_str());

    EXPECT_TRUE(platform::open_browser("http://localhost:8765"));

    EXPECT_EQ(wait_for_record(dir / "browser.txt"), "http://localhost:8765\n");
    // No `xdg.txt` proves `xdg-open` was not tried as well once BROWSER succeeded.
    EXPECT_FALSE(fs::exists(dir / "xdg.txt"));
}

TEST(OpenBrowser, TheBrowserInheritsNoDescriptorButTheStandardOnes)
{
    support::TempDir dir;
    // Stands for the server's listening socket, which a browser outliving the launcher must not keep open.
    const int kept = open(dir.path().c_str(), O_RDONLY);
    // The descriptor must lie above the three standard ones, since those are the only ones the
    // browser may inherit.
    ASSERT_GT(kept, STDERR_FILENO);
    const fs::path script = dir / "navigateur";
    // The script tests its own `/proc/$$/fd` entry for the same number, so it writes "closed" only
    // if that descriptor was not passed on.
    std::ofstream(script) << "#!/bin/sh\nif [ -e /proc/$$/fd/" << kept << " ]; then r=inherited; else r=closed; fi\n"
                          << "echo $r >> '" << (dir / "record.txt").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    support::ScopedEnv browser("BROWSER", script.c_str());

    EXPECT_TRUE(platform::open_browser("http://localhost:8765"));

    EXPECT_EQ(wait_for_record(dir / "record.txt"), "closed\n");
    // Closed only after the record is read, so the descriptor stays open in this process for the
    // whole launch.
    close(kept);
}

TEST(OpenBrowser, ReportsAMissingBrowser)
{
    support::TempDir dir;
    // PATH is an empty folder and BROWSER is unset, so there is no program to run and
    // `open_browser` must return false.
    support::ScopedEnv path("PATH", dir.path().c_str());
    support::ScopedEnv browser("BROWSER", nullptr);
    EXPECT_FALSE(platform::open_browser("http://localhost:8765"));
}

TEST(Tray, IsNotAvailableOnLinux)
{
    bool called = false;
    // Both callbacks set the flag, so a false flag afterwards shows `run_tray` returned without
    // calling either.
    const platform::TrayActions actions{.open = [&called] { called = true; }, .quit = [&called] { called = true; }};
    EXPECT_EQ(platform::run_tray(actions), platform::TrayEnd::NotAvailable);
    EXPECT_FALSE(called);
}

TEST(RawPrinting, RefusesWithoutTheWindowsSpooler)
{
    const core::Outcome<> outcome = platform::print_raw("XP-58", "\x1b@ticket");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Module d'impression Windows non installé sur ce poste : utilisez le transport "
                               "'network' (imprimante réseau, adresse IP et port).");
}

TEST(StandardStreams, OpenStreamsAreLeftAlone)
{
    support::TempDir dir;
    // This test process already has stdout and stderr open, so nothing is attached and no log file
    // may appear.
    platform::attach_missing_standard_streams(dir / "day.log");
    EXPECT_FALSE(fs::exists(dir / "day.log"));
}

TEST(StandardStreamsDeathTest, MissingStreamsWriteToTheLogFile)
{
    // The "fast" style forks without re-executing, so the child writes to the folder created by
    // this process.
    GTEST_FLAG_SET(death_test_style, "fast");  // The child must share this test's temporary folder.
    support::TempDir dir;
    const fs::path log = dir / "day.log";
    // The line already in the file must survive, so the streams are attached in append mode.
    std::ofstream(log) << "ligne déjà là\n";

    // The child process loses both streams, as a program started without a console does.
    EXPECT_EXIT(
        {
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            platform::attach_missing_standard_streams(log);
            std::printf("Mot de passe administrateur : voir ci-dessus\n");
            std::fprintf(stderr, "erreur\n");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    // `std::_Exit` skips stdio flushing, so the expected text also requires both printed lines to
    // reach the file without a later flush, in the order written.
    EXPECT_EQ(read_file(log), "ligne déjà là\nMot de passe administrateur : voir ci-dessus\nerreur\n");
}
