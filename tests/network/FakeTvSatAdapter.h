#pragma once

#include "ipdevices/IpTestNet.h"
#include "packet/CMACAddress.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvsattest {

inline uint16_t Be16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 1]));
}

inline std::string Be16Bytes(uint16_t value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A reply as adapters send it: length, code, status, ten zero bytes, then the data.
inline std::string ReplyBytes(uint16_t code, uint16_t status, const std::string& data = "") {
    return Be16Bytes(static_cast<uint16_t>(16 + data.size())) + Be16Bytes(code) + Be16Bytes(status) +
           std::string(10, '\0') + data;
}

// A TV/satellite adapter on UDP port 11111 of a namespace of the test: it hears the
// commands broadcast to its subnet (only those: its listening socket is bound to the
// broadcast address), answers from its own address as its script says, and keeps the
// 256 EEPROM bytes from the user record on. An impostor at another address of the same
// namespace may answer one command first.
class FakeTvSatAdapter {
public:
    struct Script {
        uint16_t connectStatus = 0;
        int verifyStatus = -1; // -1: 0 when the data equals the EEPROM, else 1
        uint16_t rebootReplyCode = 0xC2F3;
        bool silent = false;
        uint16_t impostorAnswers = 0; // the command that the impostor answers first (0: none)
    };

    FakeTvSatAdapter(const vxtest::NetNamespace& ns, const std::string& address, const std::string& broadcast,
                     const std::string& impostor, const CMACAddress& mac, const Script& script)
        : m_listener(ns, broadcast, 11111), m_replier(ns, address, 11111), m_impostor(ns, impostor, 0),
          m_mac(static_cast<const char*>(mac), 6), m_script(script) {
        for (size_t i = 0; i < m_eeprom.size(); ++i)
            m_eeprom[i] = static_cast<char>(0xEE);
        const std::string record = std::string("\x11\x22\x33\x44", 4) + std::string(16, '\0') + "\x03" +
                                   "\x55\x55\x55" + std::string("\xFF\x00\x00\x00", 4) +
                                   std::string("\xC0\xA8\x00\x63", 4);
        for (size_t i = 0; i < record.size(); ++i)
            m_eeprom[i] = i >= 4 && i < 20 ? static_cast<char>(0xA0 + i) : record[i];
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeTvSatAdapter() {
        m_stop = true;
        m_thread.join();
    }

    std::vector<std::string> Received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::string Eeprom() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::string(m_eeprom.data(), m_eeprom.size());
    }

private:
    void Serve() {
        while (!m_stop) {
            std::string datagram, from;
            uint16_t port = 0;
            if (!m_listener.Receive(datagram, from, port, 20))
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(datagram);
            std::string command = datagram;
            if (datagram.size() >= 20 && Be16(datagram, 2) == 0xC2F8) {
                if (datagram.compare(4, 6, m_mac) != 0)
                    continue; // for another adapter
                command = datagram.substr(20);
            }
            if (m_script.silent || command.size() < 4)
                continue;
            const uint16_t code = Be16(command, 2);
            if (code == m_script.impostorAnswers)
                m_impostor.SendTo(ReplyBytes(code, 0, std::string(256, '\x66')), from, port);
            m_replier.SendTo(Answer(code, command), from, port);
        }
    }

    std::string Answer(uint16_t code, const std::string& command) {
        const std::string data = command.size() >= 268 ? command.substr(12, 256) : "";
        switch (code) {
        case 0x0001:
            return ReplyBytes(code, m_script.connectStatus);
        case 0x0107:
            return ReplyBytes(code, 0, std::string(m_eeprom.data(), m_eeprom.size()));
        case 0x0106:
            data.copy(m_eeprom.data(), m_eeprom.size());
            return ReplyBytes(code, 0);
        case 0x0105:
            return ReplyBytes(code, m_script.verifyStatus >= 0 ? static_cast<uint16_t>(m_script.verifyStatus)
                                    : data == std::string(m_eeprom.data(), m_eeprom.size()) ? 0
                                                                                            : 1);
        default:
            return ReplyBytes(m_script.rebootReplyCode, 0);
        }
    }

    iptest::UdpPeer m_listener;
    iptest::UdpPeer m_replier;
    iptest::UdpPeer m_impostor;
    std::string m_mac;
    Script m_script;
    mutable std::mutex m_mutex;
    std::array<char, 256> m_eeprom{};
    std::vector<std::string> m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tvsattest
