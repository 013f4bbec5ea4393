/*
 * Tests where the desktop build keeps its data and how it reports a startup error when no message
 * box can be shown. The pure path functions `windows_data_dir` and `unix_data_dir` are checked
 * with fixed inputs. `get_data_dir` and `show_error_dialog` read HOME, so those tests point HOME
 * at a temporary folder through `ScopedEnv`. The error text goes to a file on the Desktop, which
 * must be replaced whole on each write and may fail without the failure escaping.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/desktop_files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;


TEST(DesktopDataDir, WindowsUsesTheLocalApplicationDataFolder)
{
    // One row per situation: a trace label, the local application data folder as given (absent,
    // empty or named), and the folder expected under it.
    struct Case {
        const char* name;
        std::optional<fs::path> local_app_data;
        fs::path expected;
    };
    const fs::path home = "C:/Users/Awa";
    // The unset and empty rows expect the same result, so an empty path must be treated like a
    // missing one and fall back to `home`/AppData/Local.
    const Case cases[] = {
        {"named", fs::path("D:/Profils/Awa/Local"), "D:/Profils/Awa/Local/ORVA Rivovod"},
        {"unset", std::nullopt, "C:/Users/Awa/AppData/Local/ORVA Rivovod"},
        {"empty", fs::path(), "C:/Users/Awa/AppData/Local/ORVA Rivovod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::windows_data_dir(c.local_app_data, home), c.expected);
    }
}

TEST(DesktopDataDir, ElsewhereIsAHiddenFolderOfTheHome)
{
    EXPECT_EQ(platform::unix_data_dir("/home/awa"), fs::path("/home/awa/.orva-atelier"));
}

TEST(DesktopDataDir, FollowsTheHomeOfThisProcess)
{
    support::TempDir home;
    // HOME is pointed at the temporary folder so that `get_data_dir` resolves under it and not
    // under the real home.
    support::ScopedEnv env("HOME", home.path().c_str());
    EXPECT_EQ(platform::get_data_dir(), home / ".orva-atelier");
    EXPECT_FALSE(fs::exists(home / ".orva-atelier"));  // Creating it is the launcher's step.
}

TEST(ErrorDialog, WithoutMessageBoxesWritesTheTextOnTheDesktop)
{
    support::TempDir home;
    support::ScopedEnv env("HOME", home.path().c_str());
    const std::string text = "ORVA Rivovod n'a pas pu demarrer.\n\nErreur :\nbase illisible — réessayer";

    platform::show_error_dialog(text);

    // The read-back must match byte for byte, accents and blank lines included, so the text is
    // written as given with nothing added.
    EXPECT_EQ(support::read_file(home / "Desktop" / "ORVA_ERREUR.txt"), text);
}

TEST(ErrorDialog, ReplacesAnEarlierErrorFile)
{
    support::TempDir home;
    // The first text is longer than the second, so appending, or overwriting without truncating,
    // would leave part of it behind and fail the comparison.
    EXPECT_TRUE(platform::write_error_file(home.path(), "première erreur, plus longue que la seconde"));
    EXPECT_TRUE(platform::write_error_file(home.path(), "seconde"));
    EXPECT_EQ(support::read_file(platform::error_file(home.path())), "seconde");
}

TEST(ErrorDialog, AnUnwritableDesktopIsIgnored)
{
    support::TempDir home;
    // A plain file named Desktop takes the folder's place, so the error file cannot be created
    // under it.
    std::ofstream(home / "Desktop") << "un fichier, pas un dossier";
    EXPECT_FALSE(platform::write_error_file(home.path(), "texte"));
    support::ScopedEnv env("HOME", home.path().c_str());
    platform::show_error_dialog("texte");  // Must neither throw nor crash.
}
