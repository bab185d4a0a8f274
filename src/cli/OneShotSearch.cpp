/*
 * Sends one search request from an opened management port, while a receiver thread collects every
 * datagram until the port closes. The calling thread sleeps for the wait (or skips it when sending
 * fails), then closes the port to end the receiver and joins it. The collected list is shared
 * under a mutex only while both threads run. After the join, the search replies in it are fed into
 * the device table.
 */
#include "cli/OneShotSearch.h"

#include "protocol/Discovery.h"

#include <mutex>
#include <thread>
#include <vector>

namespace cli {

OneShotResult RunOneShotSearch(const OneShotOptions& options, inventory::DeviceTable& table) {
    OneShotResult result;
    protocol::UdpEndpoint endpoint(options.bindAddress, options.endpoint);
    if (!endpoint.Open(true)) {
        result.error = "cannot open the management port";
        return result;
    }

    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;
    std::thread receiver([&] {
        std::vector<std::uint8_t> buffer(1024);
        for (;;) {
            platform::Ipv4 source = 0;
            std::uint16_t port = 0;
            const long length = endpoint.ReceiveFrom(buffer.data(), buffer.size(), source, port);
            // A zero length is taken as the port closed by the Close call below; anything shorter
            // than two bytes is skipped.
            if (length == 0) {
                return; // closed: the wait is over
            }
            if (length < 2) {
                continue;
            }
            std::vector<std::uint8_t> datagram(buffer.begin(), buffer.begin() + length);
            // The sender address field is overwritten with the address the datagram actually came
            // from, when the datagram is long enough to hold it.
            if (datagram.size() >= protocol::offset::kSenderAddress + 4) {
                platform::ToOctets(source, &datagram[protocol::offset::kSenderAddress]);
            }
            std::lock_guard lock(mutex);
            received.push_back(std::move(datagram));
        }
    });

    const protocol::ManagementFrame request = protocol::BuildSearchRequest(options.pcAddress);
    result.sent = endpoint.SendTo(request.data(), request.size(), options.destination);
    if (!result.sent) {
        result.error = "cannot send the search request";
    } else {
        std::this_thread::sleep_for(options.wait);
    }
    endpoint.Close();
    receiver.join();

    // The table is cleared only after the join, so it is never touched while the receiver runs.
    table.Clear(options.targets.mode);
    for (const auto& datagram : received) {
        ++result.datagrams;
        const auto kind = protocol::Classify(datagram.data(), datagram.size());
        if (kind != protocol::FrameKind::SearchReply) {
            continue;
        }
        const auto frame = protocol::ManagementFrame::FromBytes(datagram.data());
        const int changed = table.AcceptReply(frame, options.targets, options.terminalServerOnly);
        // When a reply made exactly one change and a current row exists, that row's manual field
        // is reset to 0.
        if (changed == 1 && table.current() >= 0) {
            table.at(table.current()).manual = 0;
        }
    }
    return result;
}

} // namespace cli
