#pragma once
// A D-Bus session of the test's own with the accessibility bus on it, and a
// reader of what a program's windows say to a screen reader there: each
// object's role, name and description, as AT-SPI gives them, and its
// actions (a button's press). The tests read the station's tiles and counts
// this way, from outside, as an assistive tool would.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "screen_process/x_session.h"

struct AccessibleNode {
    QString service;  // the program's name on the bus
    QString path;
    QString role;  // "push button", "label", ...
    QString name;
    QString description;
    bool showing = false;  // on the screen now: not hidden, nor on a page or tab not shown
};

class AtspiSession {
public:
    // dir: where the session's sockets live (the test's own folder).
    explicit AtspiSession(const std::string& dir);
    ~AtspiSession();
    AtspiSession(const AtspiSession&) = delete;
    AtspiSession& operator=(const AtspiSession&) = delete;

    const std::string& SkipReason() const { return m_skipReason; }
    // What a program of this session needs in its environment.
    EnvChanges Env() const;

    // The objects of the program called application (its executable's
    // name), depth first, but none inside one not showing; empty when it
    // is not on the bus (yet).
    std::vector<AccessibleNode> Tree(const QString& application) const;
    // Runs the object's first action (a button's press); false when it has none.
    bool Press(const AccessibleNode& node) const;

private:
    std::optional<ChildProcess> m_daemon;
    std::string m_dir;
    std::string m_address;
    std::string m_a11yAddress;
    std::string m_skipReason;
};

// The first node showing whose role is role and whose name starts with name.
std::optional<AccessibleNode> FindNode(const std::vector<AccessibleNode>& tree, const QString& role,
                                       const QString& name);
