#pragma once
// A unit's interfaces as sockets on the bus: plugging in and out, the open
// handshake with its sharing rules, and output reports coming in. Everything
// here runs on the simulator's server thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "unitsim/sim_frame.h"
#include "unitsim/sim_replay.h"
#include "unitsim/simulator.h"

namespace unitsim {

// The reports of one answer that the late fault holds back until due.
struct LateAnswer {
    std::chrono::steady_clock::time_point due;
    std::vector<std::vector<std::uint8_t>> reports;
};

struct Connection {
    int fd = -1;
    bool opened = false;
    bool exclusive = false;
    FrameCollector collector;
    // The reports the flood fault sends again and again; empty when none.
    std::vector<std::vector<std::uint8_t>> floodReports;
    // What a replayed answer still has to send once the socket takes more.
    ReplayOutflow replayOut;
    // In the order they were answered; later ones never overtake earlier.
    std::deque<LateAnswer> lateAnswers;
};

struct Interface {
    int index = 0;
    int number = -1;
    std::string path;
    int listenFd = -1;
    std::vector<std::unique_ptr<Connection>> connections;
};

std::string Hex4(std::uint16_t value);
void CloseFd(int& fd);

// The entry path of a unit's interface on the bus.
std::string InterfacePath(const std::string& busDir, const UnitConfig& config, int index);

// Binds every interface and renames it into place; on failure nothing stays
// plugged and error says why.
bool PlugUnit(Simulator::Unit& unit, std::string& error);
// Removes the entries, then ends their sockets and connections.
void UnplugUnit(Simulator::Unit& unit);

// Takes new connections waiting on the interface's listening socket.
void AcceptConnections(Interface& iface);

// Reads what the connection has sent, or with `one` a single message (the
// poll loop comes back for more, which spares a read that finds nothing);
// closes the connection at its end.
void Drain(Simulator::Unit& unit, Interface& iface, Connection& connection, bool one = false);

// One input report or handshake message; a client that stops reading loses
// it, as from a HID device.
void SendMessage(int fd, const void* data, std::size_t size);
void SendReports(int fd, const std::vector<std::vector<std::uint8_t>>& reports);

}  // namespace unitsim
