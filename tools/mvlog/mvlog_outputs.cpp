#include "mvlog_outputs.h"

#include <QStringList>

#include "archive/audit_trail.h"
#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "platform/same_file.h"
#include "platform/save_file.h"
#include "session/file_commands.h"
#include "signing/file_signature.h"
#include "signing/station_key.h"

namespace {

struct Output {
    QString path;
    NameOrigin origin;
};

// The file a command writes under the name the user gave, none for the others.
std::optional<Output> NamedOutput(const MvlogOptions& o) {
    const QString& c = o.command;
    if (c == QLatin1String("export")) return Output{o.files.value(1), NameOrigin::kUser};
    if (c == QLatin1String("print") || c == QLatin1String("report") || c == QLatin1String("sample"))
        return Output{o.output, NameOrigin::kUser};
    if (c == QLatin1String("download") && !o.output.isEmpty()) {
        // Only the name as typed is the user's: an added ".mvrd" is ours.
        const QString path = RecordingSaveName(o.output, o.output).path;
        return Output{path, path == o.output ? NameOrigin::kUser : NameOrigin::kProgram};
    }
    return std::nullopt;
}

// What the command reads besides the logger: the recording and zone file named, and, for a
// command that records what it writes, the station's trail and key.
QStringList Inputs(const MvlogOptions& o, bool writes) {
    QStringList inputs;
    const QString& c = o.command;
    if (c == QLatin1String("export") || c == QLatin1String("print") ||
        c == QLatin1String("report") || c == QLatin1String("stats") || c == QLatin1String("info") ||
        c == QLatin1String("list"))
        inputs.append(o.files.value(0));
    if (o.zones) inputs.append(*o.zones);
    if (writes && c != QLatin1String("sample")) inputs << LocalTrailPath() << StationKeyPath();
    return inputs;
}

int SameFile(std::FILE* err, const QString& output, const QString& input) {
    MvlogWrite(err, QStringLiteral("mvlog: %1 is the same file as %2, which this command reads: "
                                   "nothing written\n")
                        .arg(output, input));
    return 2;
}

}  // namespace

std::optional<int> CheckMvlogOutputs(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    const std::optional<Output> named = NamedOutput(o);
    const QStringList inputs = Inputs(o, named.has_value());
    std::vector<Output> outputs;
    if (named) {
        outputs.push_back(*named);
        if (o.sign) outputs.push_back({SignaturePath(named->path), NameOrigin::kProgram});
    }
    for (const Output& output : outputs) {
        if (const auto i = SameFileAmong(output.path, inputs))
            return SameFile(err, output.path, inputs[*i]);
    }
    if (const auto i = DescriptorFileAmong(fileno(out), inputs))
        return SameFile(err, QStringLiteral("standard output"), inputs[*i]);
    for (const Output& output : outputs) {
        if (const OutputTarget target = ResolveOutputName(output.path, output.origin);
            !target.status) {
            MvlogWrite(err, MvlogFileFailure(output.path, target.status, FileAccess::kWrite));
            return 1;
        }
    }
    return std::nullopt;
}
