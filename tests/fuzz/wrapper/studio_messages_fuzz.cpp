// One studio message through every message class and through the executer, whose orchestrator holds
// a recording adapter (from an in-process configuration stand-in on 127.0.0.1).
// Properties: what a class reads, it writes in a form that reads back to the same text; a class
// that reads a message implies the envelope reads it; and what the executer acts on reaches the
// adapter (or the context record) with exactly the values the message class read.
// Before every input the context points at the stand-in again, so no input can send the
// configuration request anywhere else.
#include <util/base.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "line_config_stub.h"
#include "recording_line_adapter.h"
#include "wrapper/line/tandrel_impl.h"
#include "wrapper/shell/command_executer.h"
#include "wrapper/shell/command_protocols.h"
#include "wrapper/shell/context_parameter.h"

namespace {

// Installed as the log handler before the application object exists, so lines logged through it
// while inputs run are dropped.
void Discard(int, const char*, va_list, void*) {}

using Factory = std::function<std::unique_ptr<CommandBaseProtocol>()>;

// Wraps a message type in a function so that one vector can hold them all. Each call builds a
// fresh object, so no field set by an earlier Parse can leak into the next check. T must derive
// from CommandBaseProtocol, or the returned pointer does not convert.
template <typename T>
Factory Make() {
    return [] { return std::make_unique<T>(); };
}

// Built once, on the first call. A message class gets the round-trip check only if it is listed
// here; CheckDispatch has its own switch, so a new request type needs an entry in both.
const std::vector<Factory>& Classes() {
    static const std::vector<Factory> classes = {
        Make<CommandBaseProtocol>(),
        Make<HeartBeatProtocol>(),
        Make<ContextParameterProtocol>(),
        Make<JoinChannelRequestProtocol>(),
        Make<JoinChannelResponseProtocol>(),
        Make<LeaveChannelResponseProtocol>(),
        Make<UserRoleRequestProtocol>(),
        Make<SetNewTokenRequestProtocol>(),
        Make<TokenExpiredRequestProtocol>(),
        Make<DeviceSettingRequestProcotol>(),
        Make<MutedAudioDeviceSettingProtocol>(),
        Make<MutedAudioDeviceSettingResponseProtocol>(),
        Make<EnableAECRequestProtocol>(),
        Make<EnableDenoiseRequestProtocol>(),
        Make<LineUserlistChangedProtocol>(),
        Make<AudioVolumeIndicationProtocol>(),
    };
    return classes;
}

// Compares the first writing with the second, not with the input, because an input may order or
// space its JSON differently from what Serialize gives.
void CheckRoundTrip(const QByteArray& input) {
    CommandBaseProtocol envelope;
    const bool envelopeRead = envelope.Parse(input);
    for (const Factory& make : Classes()) {
        const auto message = make();
        // Refusing an input is a normal outcome: a text meant for one class need not suit the
        // others.
        if (!message->Parse(input)) continue;
        if (!envelopeRead) std::abort();
        const QByteArray written = message->Serialize();
        // The second read uses a new object. With the first one reused, a field that Serialize
        // left out would still hold its old value and the loss would not show.
        const auto again = make();
        if (!again->Parse(written) || again->Serialize() != written) std::abort();
    }
}

// State kept for the whole run. Members are initialised in the order they are declared, so the
// journal must stay above the vendor that is built with it, and the executer comes last.
struct Line {
    Line() : vendor(QStringLiteral("rec"), journal), stub(LineConfigStub::Answer(QStringLiteral("rec"))) {
        if (!stub.Started()) std::abort();
        // Must come before the join, which fetches its configuration from wherever the context
        // points.
        stub.PointContextHere();
        executer.Execute(R"({"protocol_name":"JOIN_CHANNEL","parameters":{"channel_id":"fuzz-room"}})");
        if (executer.Orchestrator()->CurrentAdapter() == nullptr) std::abort();
    }

    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    RecordingVendor vendor;
    LineConfigStub stub;
    CommandExecuter executer{nullptr};
};

// Spells a bool the way the journal entries do; the expected calls are compared as text.
QString Flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

template <typename T>
bool Read(const QByteArray& input, T* message) {
    return message->Parse(input);
}

// Executes the input, reads it again with the message class of its type, builds the journal entry
// that should result and compares the two. The joined channel and other executer state carry over
// from earlier inputs; only the context address and the journal are reset.
void CheckDispatch(Line& line, const QByteArray& input) {
    line.stub.PointContextHere();
    line.journal->clear();
    const bool acted = line.executer.Execute(input);
    CommandBaseProtocol envelope;
    // Without a readable envelope the executer must report that it did nothing and leave the
    // journal empty.
    if (!envelope.Parse(input)) {
        if (acted || !line.journal->isEmpty()) std::abort();
        return;
    }
    // The adapter call the message must have made last; empty when there is none to check.
    QString expected;
    // If the class for the type refuses the parameters, the expected text stays empty and the last
    // check is skipped.
    switch (envelope.protocol_type()) {
        case ProtocolType::UserRole: {
            UserRoleRequestProtocol m;
            if (Read(input, &m)) expected = QStringLiteral("SetUserRole(%1)").arg(m.role());
            break;
        }
        case ProtocolType::SetNewToken: {
            SetNewTokenRequestProtocol m;
            if (Read(input, &m)) expected = QStringLiteral("SetNewToken(%1)").arg(m.token());
            break;
        }
        case ProtocolType::SetAudioDeviceMute: {
            MutedAudioDeviceSettingProtocol m;
            if (Read(input, &m))
                expected = QStringLiteral("MuteAudioDevice(%1,%2)").arg(m.type()).arg(Flag(m.mute()));
            break;
        }
        case ProtocolType::SetDeviceId: {
            DeviceSettingRequestProcotol m;
            if (Read(input, &m)) {
                // Both strings go into one arg call, which fills its places in a single pass. With
                // chained calls, a device id of "%3" would itself be replaced by the device name.
                expected = QStringLiteral("SetAudioDevice(%1,%2,%3)")
                               .arg(m.type())
                               .arg(m.device_id(), m.device_name());
            }
            break;
        }
        case ProtocolType::EnableAec: {
            EnableAECRequestProtocol m;
            if (Read(input, &m)) expected = QStringLiteral("EnableAec(%1)").arg(Flag(m.enable_aec()));
            break;
        }
        case ProtocolType::EnableDenoise: {
            EnableDenoiseRequestProtocol m;
            // The denoise message also exposes its flag through enable_aec(); here it has to match
            // the EnableNs call.
            if (Read(input, &m)) expected = QStringLiteral("EnableNs(%1)").arg(Flag(m.enable_aec()));
            break;
        }
        case ProtocolType::JoinChannel: {
            JoinChannelRequestProtocol m;
            if (!Read(input, &m)) break;
            // The same join again makes no call; any other ends with the adapter's join.
            const QString join = QStringLiteral("JoinChannel(%1,%2,%3,%4)")
                                     .arg(m.token(), m.channel_id(), m.user_name(), m.user_id());
            // Only the last entry is compared, so other calls may come before the join.
            if (!line.journal->isEmpty() && line.journal->last() != QStringLiteral("rec#1:") + join)
                std::abort();
            break;
        }
        case ProtocolType::SendContextParameter: {
            ContextParameterProtocol m;
            // A context request is checked against the shared context record instead of the
            // journal, since its effect is on that record.
            if (Read(input, &m) && m.is_request()) {
                const ContextParameter& context = ContextParameter::Instance();
                if (context.host() != m.values().host() ||
                    context.token_value() != m.values().token_value() ||
                    context.agora_app_id() != m.values().agora_app_id()) {
                    std::abort();
                }
            }
            break;
        }
        default:
            break;
    }
    // For an empty journal the index is -1, and value() then gives an empty string, so a call that
    // was never made counts as a mismatch.
    if (!expected.isEmpty() &&
        line.journal->value(line.journal->size() - 1) != QStringLiteral("rec#1:") + expected) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_studio_messages";
    static char* argv[] = {name, nullptr};
    // The comma expression installs the log handler before the application is constructed.
    // QCoreApplication keeps references to argc and argv, which is why those are static too.
    static QCoreApplication* const app =
        (base_set_log_handler(&Discard, nullptr), new QCoreApplication(argc, argv));
    static Line* const line = new Line();
    (void)app;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CheckRoundTrip(input);
    CheckDispatch(*line, input);
    return 0;
}
