#pragma once
// What the configuration server knows of one device: its form, password, greeting, fault
// switches and the settings of every serial port.

#include "ConfigFaults.h"
#include "Fleet.h"
#include "SimBytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::config {

// How the device packs its link-mode payloads: plain and zeta send the 8-byte plain form, qs
// the packed blocks.
enum class Form { Plain, Zeta, Qs };

struct UdpGroup {
    std::uint8_t enable = 0;
    std::uint16_t port = 0;
    Ipv4 from = 0;
    Ipv4 to = 0;
};

struct PortState {
    std::uint8_t interfaceType = 1;
    std::uint32_t baud = 9600;
    std::uint8_t dataBits = 8, parity = 1, stopBits = 1, flow = 1;
    std::uint8_t ethernet = 1, keep = 2, vcom = 2;
    std::string alias;
    std::uint8_t snType = 4, nsType = 4;
    std::uint16_t snValue = 0, nsValue = 0;
    std::array<std::uint8_t, 10> snNew{}, nsNew{};
    std::uint8_t linkMode = 1;
    // TCP server.
    std::uint16_t serverPort = 4001;
    std::uint8_t filter = 0;
    Ipv4 filterAddress = 0;
    std::uint32_t maxConnections = 1;
    // TCP client.
    Ipv4 destination = 0;
    std::uint16_t destinationPort = 0;
    std::uint8_t second = 0;
    Ipv4 secondAddress = 0;
    std::uint16_t secondPort = 0;
    // UDP.
    std::uint16_t udpLocalPort = 4001;
    std::vector<UdpGroup> groups;
    // UDP with two LAN ranges.
    std::array<std::uint8_t, 26> lans{};
};

// What a device sends on connect: WILL ECHO, WILL SGA.
inline const Bytes kDefaultGreeting{0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03};

struct DeviceState {
    Ipv4 ip = 0;
    std::string model;
    Form form = Form::Plain;
    std::uint16_t configPort = 23;
    std::uint16_t probePort = 55952;
    std::string password;
    // A password change is answered with item 9 and the password held (else with BD alone).
    bool passwordEcho = false;
    Bytes greeting = kDefaultGreeting;
    int groups = 8;
    std::uint8_t interfaceOptions = 0x05;
    std::uint16_t reserved46 = 0x0102;
    bool newDelimiter = false;
    Faults faults;
    std::vector<PortState> ports;
    // SNMP texts (at most 16 characters each) and the IP settings the configuration connection
    // reads and writes. A written address is what the device would take at its next start: the
    // address it answers at does not change.
    std::string snmpName, snmpLocation, snmpContact;
    Ipv4 configIp = 0, configMask = 0, configGateway = 0;
    // resetAfterPorts: the ports written since the last restart (bit n-1 for port n), and a
    // restart due once all were written.
    std::uint32_t portsWritten = 0;
    bool restartDue = false;
};

} // namespace sim::config
