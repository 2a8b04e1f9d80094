#pragma once
// A unit replaying a frame trace: each live request that the trace holds at
// its turn is answered as the trace shows, with the traced frames renumbered
// to the live request's sequence number. Runs on the server thread.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "unitsim/simulator.h"

namespace unitsim {

struct Connection;

// The reports of a replayed answer that wait for room in the socket: the
// answers to other requests, sent in turn foreignLeft times, then the rest.
struct ReplayOutflow {
    static constexpr std::uint64_t kWithoutEnd = std::numeric_limits<std::uint64_t>::max();

    std::vector<std::vector<std::vector<std::uint8_t>>> foreign;  // each frame's reports
    std::uint64_t foreignLeft = 0;                                // frames; kWithoutEnd for a flood
    std::size_t frameAt = 0;
    std::size_t reportAt = 0;
    std::vector<std::vector<std::uint8_t>> then;
    std::size_t thenAt = 0;
    // The trace's next exchange failed to send: the unit is gone once this is out.
    bool closeWhenSent = false;

    bool Pending() const { return (foreignLeft > 0 && !foreign.empty()) || thenAt < then.size() || closeWhenSent; }
};

// Whether live asks what traced asked: command, length and data alike but
// for the sequence number, the CRC and a written piece's date stamp.
bool SameRequest(std::span<const std::uint8_t> live, std::span<const std::uint8_t> traced);

// A traced frame as it would have come had its request carried
// liveSequence: the sequence number moved by as much as the request's, and
// the CRC made anew, as wrong as it was when it was wrong.
std::vector<std::uint8_t> Renumbered(std::span<const std::uint8_t> frame, std::uint8_t tracedSequence,
                                     std::uint8_t liveSequence);

// Takes a request for a replaying unit. False when it is left to the plain
// unit: the trace does not hold it and the replay is not strict.
bool ReplayRequest(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame,
                   bool crcOk);

// Sends what the connection's replayed answer has left, as far as the socket
// takes it.
void KeepReplaying(Connection& connection);

}  // namespace unitsim
