#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "core/text.h"
#include "launcher/report.h"
#include "support/values.h"

using ::testing::HasSubstr;

using support::repeated;

TEST(StartFailureDialog, ShowsTheErrorAndTheLogPath)
{
    EXPECT_EQ(launcher::crash_dialog_text("std::runtime_error: base illisible", "/home/awa/.orva-atelier/logs/orva_20240307.log"),
              "ORVA Rivovod n'a pas pu demarrer.\n\n"
              "Erreur :\n"
              "std::runtime_error: base illisible\n\n"
              "Log complet :\n"
              "/home/awa/.orva-atelier/logs/orva_20240307.log");
}

TEST(StartFailureDialog, ShowsAnErrorOf600CharactersWhole)
{
    // Accented letters take two bytes each: the limit counts characters, not bytes.
    const std::string error = repeated("é", 600);
    const std::string text = launcher::crash_dialog_text(error, "/l.log");
    EXPECT_EQ(text, "ORVA Rivovod n'a pas pu demarrer.\n\nErreur :\n" + error + "\n\nLog complet :\n/l.log");
}

TEST(StartFailureDialog, CutsAnErrorOf601CharactersTo600AndPointsToTheLog)
{
    const std::string error = repeated("é", 599) + "xy";
    const std::string text = launcher::crash_dialog_text(error, "/l.log");
    EXPECT_EQ(text, "ORVA Rivovod n'a pas pu demarrer.\n\nErreur :\n" + repeated("é", 599) + "x" +
                        "\n\n[...voir log complet...]\n\nLog complet :\n/l.log");
}

TEST(StartFailureDialog, TimeoutNamesTheLog)
{
    EXPECT_EQ(launcher::timeout_dialog_text("/l.log"),
              "Le serveur ORVA Rivovod ne repond pas apres 30 secondes.\n\nConsulter le log :\n/l.log");
}

TEST(ServerErrorReport, NamesTheTypeTheMessageAndTheNestedCauses)
{
    launcher::ExceptionReport report;
    try {
        try {
            throw std::invalid_argument("unable to open database file");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("Ouverture de la base impossible"));
        }
    } catch (...) {
        report = launcher::describe_current_exception("Thread serveur");
    }
    EXPECT_EQ(report.summary, "std::runtime_error: Ouverture de la base impossible");
    EXPECT_EQ(report.trace,
              "Thread serveur\n"
              "  std::runtime_error: Ouverture de la base impossible\n"
              "  causée par std::invalid_argument: unable to open database file");
}

TEST(ServerErrorReport, NamesAnExceptionThatIsNotAStdException)
{
    launcher::ExceptionReport report;
    try {
        throw 42;
    } catch (...) {
        report = launcher::describe_current_exception("Thread serveur");
    }
    EXPECT_EQ(report.summary, "int: (sans message)");
}

TEST(ServerErrorReport, IsEmptyUntilRecorded)
{
    launcher::ServerError error;
    EXPECT_FALSE(error.text().has_value());
    error.record("std::runtime_error: port pris\n\ntrace");
    EXPECT_EQ(error.text(), "std::runtime_error: port pris\n\ntrace");
}

TEST(RuntimeVersion, NamesTheCompilerAndTheLanguage)
{
    const std::string version = launcher::runtime_version();
    EXPECT_THAT(version, HasSubstr(", C++ 20")) << version;
    EXPECT_TRUE(core::starts_with(version, "GCC ") || core::starts_with(version, "Clang ")) << version;
}
