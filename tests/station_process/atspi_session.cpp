/*
 * Runs a private D-Bus session for a test and reads other programs' accessible objects over it.
 * The constructor starts dbus-daemon, asks org.a11y.Bus on it for the address of the separate
 * accessibility bus, and keeps both addresses; a failure on the way is kept as the skip reason.
 * Programs are started with Env(), so they join that session. Tree() then walks from the
 * registry's root through the matching program and returns flat nodes, whose service and path are
 * what Press() needs to reach the object again. Tree() and Press() each open a connection of their
 * own and close it when done.
 */
#include "station_process/atspi_session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <atomic>
#include <functional>

namespace {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";

// AT-SPI names an object by a pair: the bus name of the program that owns it and the object's path
// within that program. Both are needed for a call.
struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};

// Reads the fields in the order they have on the wire, the (so) structure: first the string, then
// the object path.
const QDBusArgument& operator>>(const QDBusArgument& argument, ObjectRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

// No call here sends an ObjectRef, but qDBusRegisterMetaType needs the writing operator as well as
// the reading one. Its field order must mirror operator>>.
QDBusArgument& operator<<(QDBusArgument& argument, const ObjectRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specializes a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(ObjectRef)

namespace {

// Qt hands back the existing connection when a name is used again, so a counter makes each name
// new: "session-1", then perhaps "a11y-2" and "press-3". Closing one by its name then leaves the
// others open.
QDBusConnection Connect(const std::string& address, const char* name)
{
    static std::atomic<int> made{0};
    return QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QStringLiteral("%1-%2").arg(name).arg(++made));
}

// An error, a time-out after 5 seconds and an object without children all give an empty list, so a
// program that goes away during a walk just ends that branch.
std::vector<ObjectRef> Children(const QDBusConnection& bus, const QString& service, const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kAccessible, QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    std::vector<ObjectRef> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return children;
    // The reply is an array of structures, which Qt leaves as an undecoded QDBusArgument; it is
    // read element by element between beginArray and endArray.
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        ObjectRef ref;
        list >> ref;
        children.push_back(ref);
    }
    list.endArray();
    return children;
}

QString Property(const QDBusConnection& bus, const QString& service, const QString& path, const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QString::fromUtf8(kAccessible) << QString::fromUtf8(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Properties.Get wraps its answer in a D-Bus variant, so it is unwrapped twice: QDBusVariant
    // first, then the QVariant inside it.
    return reply.arguments().front().value<QDBusVariant>().variant().toString();
}

QString RoleName(const QDBusConnection& bus, const QString& service, const QString& path)
{
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(service, path, kAccessible, QStringLiteral("GetRoleName")), QDBus::Block,
                 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().front().toString()
               : QString();
}

// AT-SPI's state bits: 64 of them in two words.
constexpr int kShowingState = 25;

// An object that does not answer counts as not showing, so Tree() does not go below it.
bool Showing(const QDBusConnection& bus, const QString& service, const QString& path)
{
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(service, path, kAccessible, QStringLiteral("GetState")), QDBus::Block,
                 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QDBusArgument words = reply.arguments().front().value<QDBusArgument>();
    std::vector<quint32> bits;
    words.beginArray();
    while (!words.atEnd()) {
        quint32 word = 0;
        words >> word;
        bits.push_back(word);
    }
    words.endArray();
    // State 25 lies in the first word, which holds bits 0 to 31, so the mask is 0x02000000 and the
    // second word is not needed.
    return !bits.empty() && (bits[0] & (1u << kShowingState)) != 0;
}

}  // namespace

AtspiSession::AtspiSession(const std::string& dir) : m_dir(dir)
{
    qDBusRegisterMetaType<ObjectRef>();
    const std::string missing = MissingTool({"dbus-daemon"});
    if (!missing.empty()) {
        m_skipReason = "dbus-daemon is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    // The accessibility bus puts its socket under the runtime folder.
    const EnvChanges env{{"XDG_RUNTIME_DIR", dir}, {"HOME", dir}};
    // With --nofork the daemon stays the direct child that m_daemon holds, and --print-address=1
    // writes its address to standard output, where ReadLine waits up to 30 seconds for it.
    m_daemon.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env, true);
    const auto address = m_daemon->ReadLine(30000);
    if (!address || address->empty()) {
        m_skipReason = "dbus-daemon did not start";
        m_daemon.reset();
        return;
    }
    m_address = *address;
    // Started before any program, so that each registers on it at its start.
    QDBusConnection session = Connect(m_address, "session");
    // The call itself brings the accessibility bus up: dbus-daemon starts the service that owns
    // org.a11y.Bus on demand. Hence the wait of 30 seconds, against 5 for the other calls.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = session.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_skipReason = "the accessibility bus did not start (at-spi2-core): " + reply.errorMessage().toStdString();
        return;
    }
    m_a11yAddress = reply.arguments().front().toString().toStdString();
}

AtspiSession::~AtspiSession() = default;

// Useful only while SkipReason() is empty, since m_address is filled in once the daemon has
// answered. The second variable makes Qt switch its accessibility on without a screen reader
// running.
EnvChanges AtspiSession::Env() const
{
    // Not AT_SPI_BUS_ADDRESS: a program given it registers nowhere.
    return {{"DBUS_SESSION_BUS_ADDRESS", m_address}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
}

// Each call asks the program afresh, with several blocking calls per object, so the result is no
// snapshot of one instant: an object that vanishes midway is left with empty texts.
std::vector<AccessibleNode> AtspiSession::Tree(const QString& application) const
{
    std::vector<AccessibleNode> nodes;
    if (m_a11yAddress.empty()) return nodes;
    const QDBusConnection bus = Connect(m_a11yAddress, "a11y");
    // A std::function because the lambda calls itself by name. Parents are pushed before their
    // children, which gives the depth-first order.
    const std::function<void(const QString&, const QString&, int)> walk = [&](const QString& service,
                                                                               const QString& path, int depth) {
        // The application object at depth 0 is taken as showing without being asked, so the walk
        // gets as far as its windows.
        const bool showing = depth == 0 || Showing(bus, service, path);
        nodes.push_back({service, path, RoleName(bus, service, path), Property(bus, service, path, "Name"),
                         Property(bus, service, path, "Description"), showing});
        // What is hidden (the other page, a tab not chosen) is not walked.
        if (depth > 40 || !showing) return;
        for (const ObjectRef& child : Children(bus, service, path)) walk(child.service, child.path.path(), depth + 1);
    };
    // The registry root's children are the programs on the bus. The name must match in full, and
    // if several programs share it, their nodes follow one another in the result.
    for (const ObjectRef& app : Children(bus, kRegistry, kRootPath)) {
        if (Property(bus, app.service, app.path.path(), "Name") != application) continue;
        walk(app.service, app.path.path(), 0);
    }
    QDBusConnection::disconnectFromBus(bus.name());
    return nodes;
}

bool AtspiSession::Press(const AccessibleNode& node) const
{
    const QDBusConnection bus = Connect(m_a11yAddress, "press");
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                                                       QStringLiteral("DoAction"));
    // Actions are numbered from 0, so this asks for the first one.
    call << 0;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    QDBusConnection::disconnectFromBus(bus.name());
    // An error reply counts as false, as does a program that answers but reports the action as not
    // done.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().front().toBool();
}

// The role must match in full but the name only at its start, so "× 失敗 1" would also find "× 失敗
// 12". Tree order decides between several matches.
std::optional<AccessibleNode> FindNode(const std::vector<AccessibleNode>& tree, const QString& role, const QString& name)
{
    for (const AccessibleNode& node : tree)
        if (node.showing && node.role == role && node.name.startsWith(name)) return node;
    return std::nullopt;
}
