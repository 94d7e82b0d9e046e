// connection_string_lookup.cpp - fuzz target: the library's parameter lookup,
// read through the connection string that DBUnload gets, against the
// reference model, which predicts that whole string, or the refusal of the
// database path and its reason.
//
// Input: one byte of options, bit 0 set when Ops::Verify answers true for an
// unclosed "("; then up to four texts separated by NUL bytes: the connection
// string, the database path, this machine's address text and the address
// text of the machine that holds the path. Missing texts are "", so equal
// addresses unless the input says otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ConnectionStringModel.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "FuzzUnload.h"

namespace {

constexpr char kPathWithSemicolon[] = "The database path holds a \";\" and cannot be passed to the database tools.";
constexpr char kPathWithUnpairedParenthesis[] =
    "The database path holds a \"(\" or \")\" without its pair and cannot be passed to the database tools.";
constexpr char kRefusalLine[] = "Unload refused: ";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    FuzzUnload::Settings settings;
    settings.verifyAnswer = (data[0] & 0x01) != 0;
    std::vector<std::string> texts = Fuzz::SplitTexts(data + 1, size - 1, 4);
    const std::string& connectionString = texts[0];
    const std::string& databasePath = texts[1];
    settings.thisMachine = texts[2];
    settings.pathMachine = texts[3];

    Model::UnloadConnection expected = Model::BuildUnloadConnection(
        connectionString, databasePath, settings.thisMachine, settings.pathMachine, settings.verifyAnswer);
    Testing::Outcome run = FuzzUnload::Unload(connectionString, databasePath, settings);

    const bool refused = expected.refusal != Model::Refusal::None;
    const std::string reason =
        expected.refusal == Model::Refusal::PathWithSemicolon ? kPathWithSemicolon : kPathWithUnpairedParenthesis;
    if (refused) {
        Fuzz::CheckEqual(run.code, -14301, "status code of the refused unload");
        Fuzz::CheckEqual(static_cast<long>(run.attributes.size()), 1, "attributes of the refused unload");
        Fuzz::CheckEqual(run.attributes[0].value, reason, "extended error of the refused unload");
        Fuzz::CheckEqual(static_cast<long>(run.toolsCalls.size()), 0, "tools calls of the refused unload");
    } else {
        Fuzz::CheckEqual(run.code, 0, "status code of the unload");
        Fuzz::CheckEqual(static_cast<long>(run.attributes.size()), 0, "attributes of the unload");
        Fuzz::Check(run.unloadReached, "DBUnload was not called");
        Fuzz::CheckEqual(*run.unload.connectionString, expected.text, "the connection string that DBUnload got");
    }

    // The only diagnostics of either outcome: one report per lookup that met
    // an unclosed "(", and after them the refusal's one log line.
    Fuzz::CheckEqual(static_cast<long>(run.diagnostics.size()), expected.unclosedGroupReports + (refused ? 1 : 0),
                     "diagnostics of the unload");
    for (int i = 0; i < expected.unclosedGroupReports; ++i) {
        const VemoStandIn::RecordedDiagnostic& report = run.diagnostics[i];
        Fuzz::Check(report.kind == VemoStandIn::DiagnosticKind::Verify, "a diagnostic that is not a check");
        Fuzz::CheckEqual(report.message, "parenOffset >= 0", "the failed check");
        Fuzz::CheckEqual(report.function, "Karvel::KarvelGetConnectionStringParameterValue",
                         "the function of the failed check");
    }
    if (refused) {
        const VemoStandIn::RecordedDiagnostic& line = run.diagnostics.back();
        Fuzz::Check(line.kind == VemoStandIn::DiagnosticKind::Log, "the refusal's diagnostic is not a log line");
        Fuzz::CheckEqual(line.message, kRefusalLine + reason, "the refusal's log line");
        Fuzz::CheckEqual(line.function, "Karvel::UnloadPreSA10Database", "the function of the refusal's log line");
    }
    return 0;
}
