#include "firmware/Dispatch.h"

#include "resources/StringTable.h"

namespace firmware {

namespace {

config::Category CategoryFor(inventory::DeviceRecord& device, const config::ModelTable& models,
                             const DispatchTiming& timing) {
    config::ProbePorts ports;
    ports.qsNormal = timing.credentialNormalPort;
    ports.normal = timing.framedPort;
    ports.qsSpecial = timing.credentialSpecialPort;
    config::ProbeCategoryIfUnknown(device, timing.probeMs, ports);
    return config::CategoryOf(device, models);
}

bool Confirmed(const DownloadRequest& request, DispatchContext& context) {
    return !request.confirm ||
           context.prompt.Message(res::Text(res::kConfirmAssignedDevice), res::Icon::Question,
                                  res::Buttons::OkCancel) == res::Answer::Ok;
}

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

int Zeta(const DownloadRequest& request, const TransferDevice& device, DispatchContext& context) {
    const DispatchTiming& timing = context.timing;
    {
        platform::TcpSocket socket;
        if (!socket.Create() || socket.Connect(device.ipAddress, timing.framedPort, 5000) !=
                                    platform::ConnectResult::Connected) {
            context.prompt.Message(res::Text(res::kCannotConnectDevice), res::Icon::Warning);
            return context.external.StartZeta(device, request.image);
        }
        SocketFramedLink link(socket);
        const int check = ImageCheck(link, request.image);
        context.sleep(timing.zetaSettle);
        if (check < 1) {
            return check;
        }
    }
    for (int attempt = 0; attempt < timing.zetaAttempts; ++attempt) {
        if (attempt > 0) {
            context.sleep(timing.betweenAttempts);
        }
        const int result = FramedTransfer(device, {request.image}, Variant::Binary,
                                          context.progress, context.authorize, timing.framedPort);
        if (result > 0) {
            return result;
        }
    }
    return context.external.StartZeta(device, request.image);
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
                              context.authorize, timing.framedPort);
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
            return context.external.StartQs(device, request.image);
        }
        return outcome.result;
    }
    case config::Category::ZetaNormal:
        return Zeta(request, device, context);
    default:
        return kFailed;
    }
}

std::string FailureMessage(int result, const inventory::DeviceRecord& device) {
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
    default:
        return format(res::kFirmwareNotDownloaded);
    }
}

} // namespace firmware
