/*
 * Runs one device's firmware download. DispatchDownload first probes the device's category when it
 * is unknown and refuses an image that does not fit the category. It then picks the transfer: a
 * size header for QsOriginal, framed text for Normal, a credential header for QsNormal and
 * QsSpecial, and the ZETA sequence for ZetaNormal. After the image check, pastConfirmation is
 * called once on each path, either inside Confirmed or just before the switch. The external
 * programs take over when a ZETA connection fails, when the ZETA attempts run out, or when a
 * credential transfer asks for a hand-over. FailureMessage turns the non-success codes into user
 * text.
 */
#include "firmware/Dispatch.h"

#include "firmware/ImageFit.h"
#include "resources/StringTable.h"

namespace firmware {

namespace {

config::Category CategoryFor(inventory::DeviceRecord& device, const config::ModelTable& models,
                             const DispatchTiming& timing) {
    config::ProbePorts ports;
    // The probe's three ports come from the same timing as the transfers, so tests that move the
    // ports move the probe with them.
    ports.qsNormal = timing.credentialNormalPort;
    ports.normal = timing.framedPort;
    ports.qsSpecial = timing.credentialSpecialPort;
    config::ProbeCategoryIfUnknown(device, timing.probeMs, ports);
    return config::CategoryOf(device, models);
}

// With confirm false, no question is asked and the result is true. pastConfirmation runs whether
// the user answered OK or Cancel.
bool Confirmed(const DownloadRequest& request, DispatchContext& context) {
    const bool ok =
        !request.confirm ||
        context.prompt.Message(res::Text(res::kConfirmAssignedDevice), res::Icon::Question,
                               res::Buttons::OkCancel) == res::Answer::Ok;
    if (context.pastConfirmation) {
        context.pastConfirmation();
    }
    return ok;
}

bool AsksConfirmation(config::Category category) {
    return category == config::Category::QsOriginal || category == config::Category::QsNormal ||
           category == config::Category::QsSpecial;
}

// On failure the user is warned and null comes back; callers turn null into kFailed, except Zeta,
// which starts the external program.
std::unique_ptr<config::ConfigConnection> Connect(const TransferDevice& device, std::uint16_t port,
                                                  DispatchContext& context) {
    auto connection =
        std::make_unique<config::ConfigConnection>(context.prompt, context.timing.connection);
    if (!connection->Connect(device.ipAddress, port)) {
        context.prompt.Message(res::Text(res::kCannotConnectDevice), res::Icon::Warning);
        return nullptr;
    }
    return connection;
}

// The braces scope the check's connection, so it is closed before any transfer opens its own. The
// settle wait follows the check whatever its outcome. Then up to zetaAttempts framed binary
// transfers run, betweenAttempts apart; the first positive result returns. With the default of 10,
// ten non-positive results lead to the external ZETA program.
int Zeta(const DownloadRequest& request, const TransferDevice& device, DispatchContext& context) {
    const DispatchTiming& timing = context.timing;
    {
        const auto connection = Connect(device, timing.framedPort, context);
        if (!connection) {
            return context.external.StartZeta(device, request.image, context.progress,
                                              context.prompt);
        }
        StreamFramedLink link(*connection->stream());
        const int check = ImageCheck(link, request.image);
        context.sleep(timing.zetaSettle);
        // A failed check or a magic mismatch ends the download here; only an unreachable device
        // goes to the external program.
        if (check < 1) {
            return check;
        }
    }
    for (int attempt = 0; attempt < timing.zetaAttempts; ++attempt) {
        if (attempt > 0) {
            context.sleep(timing.betweenAttempts);
        }
        const int result =
            FramedTransfer(device, {request.image}, Variant::Binary, context.progress,
                           context.authorize, context.prompt, timing.connection, timing.framedPort);
        if (result > 0) {
            return result;
        }
    }
    return context.external.StartZeta(device, request.image, context.progress, context.prompt);
}

} // namespace

TransferDevice TransferDeviceOf(const inventory::DeviceRecord& record) {
    TransferDevice device;
    device.modelName = std::string(inventory::FieldText(record.modelName));
    device.ipAddress = record.ipAddress;
    device.userName = std::string(inventory::FieldText(record.userName));
    device.password = std::string(inventory::FieldText(record.password));
    device.loggedIn = record.loggedIn != 0;
    return device;
}

int DispatchDownload(DownloadRequest request, DispatchContext& context) {
    const config::Category category = CategoryFor(request.device, context.models, context.timing);
    context.sleep(context.timing.beforeTransfer);
    const TransferDevice device = TransferDeviceOf(request.device);
    const DispatchTiming& timing = context.timing;
    // An image the device cannot take is refused before a byte goes out (and before the
    // confirmation is asked).
    if (auto refusal = ImageRefusal(request.image, category, device)) {
        context.refusal = std::move(*refusal);
        return kImageUnfit;
    }
    // The non-QS categories, and any unlisted one, ask nothing, so the callback runs here; the QS
    // categories call it from Confirmed.
    if (!AsksConfirmation(category) && context.pastConfirmation) {
        context.pastConfirmation();
    }
    switch (category) {
    case config::Category::QsOriginal: {
        if (!Confirmed(request, context)) {
            return kFailed;
        }
        const auto connection = Connect(device, timing.sizeHeaderPort, context);
        return connection ? SizeHeaderTransfer(*connection, device, request.image, context.progress,
                                               timing.header)
                          : kFailed;
    }
    case config::Category::Normal:
        return FramedTransfer(device, {request.image}, Variant::Text, context.progress,
                              context.authorize, context.prompt, timing.connection,
                              timing.framedPort);
    case config::Category::QsNormal:
    case config::Category::QsSpecial: {
        if (!Confirmed(request, context)) {
            return kFailed;
        }
        const bool normal = category == config::Category::QsNormal;
        const auto connection = Connect(
            device, normal ? timing.credentialNormalPort : timing.credentialSpecialPort, context);
        if (!connection) {
            return kFailed;
        }
        const CredentialOutcome outcome = CredentialHeaderTransfer(
            *connection, device, request.image,
            normal ? CredentialVariant::Normal : CredentialVariant::Special, request.kernelImage,
            context.progress, timing.header);
        if (outcome.handToExternal) {
            connection->Close();
            return context.external.StartQs(device, request.image, context.prompt);
        }
        return outcome.result;
    }
    case config::Category::ZetaNormal:
        return Zeta(request, device, context);
    // Any other category, unknown included, fails without sending.
    default:
        return kFailed;
    }
}

// Each address byte is printed lowest first: 0x0100A8C0 formats as 192, 168, 0, 1. kIllegalMagic
// names neither the model nor the address, and kImageUnfit with an empty refusal falls back to the
// not-downloaded text.
std::string FailureMessage(int result, const inventory::DeviceRecord& device,
                           const std::string& refusal) {
    const platform::Ipv4 ip = device.ipAddress;
    const std::string model(inventory::FieldText(device.modelName));
    const auto format = [&](res::StringId id) {
        return res::Format(id, model.c_str(), ip & 0xFF, ip >> 8 & 0xFF, ip >> 16 & 0xFF,
                           ip >> 24 & 0xFF);
    };
    switch (result) {
    case kRejectedForModel:
        return format(res::kFirmwareUnmatched);
    case kMagicRefused:
        return std::string(res::Text(res::kIllegalMagic));
    case kCredentialsRefused:
        return format(res::kFirmwareCredentials);
    case kImageUnfit:
        return refusal.empty() ? format(res::kFirmwareNotDownloaded) : refusal;
    default:
        return format(res::kFirmwareNotDownloaded);
    }
}

} // namespace firmware
