// The redirector's three tools, offscreen, against a redirector daemon running in this process
// over a temporary runtime folder, its port linked to an echo server on loopback: the control
// panel lists and removes ports, the port monitor follows the byte counts, the trace window shows
// the bytes; a redirector that does not answer is said so in the window.
//
// With PORTELLE_SHOT_DONE set (the screenshot script, under Xvfb in the lab) `monitorForShot`
// shows the port monitor (PORTELLE_SHOT_TOOL=panel: the control panel, trace: the trace window)
// against the redirector of $XDG_RUNTIME_DIR and keeps it up until that file exists.

#include "vcom/ui/RedirectorTools.h"
#include "redirector/Daemon.h"
#include "resources/StringTable.h"
#include "vcom/RedirectorClient.h"
#include "vcom/ui/PortMonitorWindow.h"
#include "vcom/ui/RedirectorStatusWindow.h"
#include "vcom/ui/TraceWindow.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Echoes every byte of one connection at a time, on loopback.
class Echo {
public:
    // Binds to port zero on loopback so the kernel picks a free port, then serves from a
    // background thread until the destructor sets stop_; tests read the chosen number from port.
    Echo() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        // at was value-initialised, so sin_port was still zero at bind; getsockname reads back the
        // port the kernel assigned.
        socklen_t length = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        ::listen(listener_, 2);
        // Polls the listener and the current connection together; while conn is still -1, poll
        // ignores that entry and leaves its revents at zero, so only accept can happen. The 20 ms
        // timeout lets the loop see stop_ within one round.
        thread_ = std::thread([this] {
            int conn = -1;
            while (!stop_) {
                pollfd fds[2] = {{listener_, POLLIN, 0}, {conn, POLLIN, 0}};
                ::poll(fds, 2, 20);
                if ((fds[0].revents & POLLIN) != 0) {
                    // A new connection replaces conn, and from then on only that one is echoed.
                    conn = ::accept(listener_, nullptr, nullptr);
                }
                char buffer[4096];
                if (conn >= 0 && (fds[1].revents & POLLIN) != 0) {
                    const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                    // A zero or negative recv result sends nothing; MSG_NOSIGNAL keeps a send to a
                    // closed peer from raising SIGPIPE in the test process.
                    if (n > 0) {
                        ::send(conn, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                    }
                }
            }
            if (conn >= 0) {
                ::close(conn);
            }
        });
    }
    // Setting stop_ before join ends the thread within one 20 ms poll round, and the listener is
    // closed only once the thread no longer polls it.
    ~Echo() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // Loopback port set by the constructor; zero only before that.
    std::uint16_t port = 0;

private:
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Returns one column's texts top to bottom, with an empty string for a cell that has no item, so
// the list length always equals the row count.
QStringList Column(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    }
    return texts;
}

} // namespace

class RedirectorToolsTest : public QObject {
    Q_OBJECT

private slots:
    // In a screenshot run this returns before creating anything, leaving daemon_ null, which makes
    // every test but monitorForShot skip and cleanupTestCase do nothing.
    void initTestCase() {
        if (qEnvironmentVariableIsSet("PORTELLE_SHOT_DONE")) {
            return;
        }
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char name[] = "/tmp/rduXXXXXX";
        root_ = ::mkdtemp(name);
        options_.runtimeFolder = root_ / "run";
        options_.socketPath = root_ / "run" / "redirector.sock";
        options_.configFile = root_ / "config" / "redirector.json";
        daemon_ = std::make_unique<redirector::Daemon>(options_);
        QVERIFY(daemon_->Start().ok());
        // Run blocks on its own thread so the windows built on the test thread can reach the
        // daemon's socket; cleanupTestCase ends it with RequestStop and joins.
        thread_ = std::thread([this] { daemon_->Run(); });
        vcom::RedirectorClientOptions client;
        client.socketPath = options_.socketPath;
        auto r = vcom::OpenRedirectorAt(client);
        QVERIFY(r.ok());
        // COM5 is linked to the echo server so bytes written to it come back; COM9 only listens on
        // 4999, giving the tables a second row in another state.
        QVERIFY((*r)->Add("COM5").ok());
        QVERIFY((*r)->SetRemoteHost("COM5", "127.0.0.1").ok());
        QVERIFY((*r)->SetRemotePort("COM5", echo_.port).ok());
        QVERIFY((*r)->SetConnect("COM5", true).ok());
        QVERIFY((*r)->Add("COM9").ok());
        QVERIFY((*r)->SetListenPort("COM9", 4999).ok());
    }

    // Stops the daemon before resetting it, and joins its thread before deleting the folder that
    // holds its socket.
    void cleanupTestCase() {
        if (daemon_) {
            daemon_->RequestStop();
            thread_.join();
            daemon_.reset();
            fs::remove_all(root_);
        }
    }

    void monitorFollowsTheCounts() {
        if (!daemon_) {
            QSKIP("screenshot run");
        }
        vcom::ui::PortMonitorWindow monitor(options_.socketPath);
        // QTRY_COMPARE retries until the window has read the daemon; rows follow the order the
        // ports were added, COM5 then COM9.
        QTRY_COMPARE(Column(monitor.table(), 2), QStringList({"connected", "down"}));
        QCOMPARE(Column(monitor.table(), 0), QStringList({"COM5", "COM9"}));
        QCOMPARE(Column(monitor.table(), 1),
                 QStringList({QString("Connect to 127.0.0.1:%1").arg(echo_.port), "Not linked"}));
        // COM5's device lives in the runtime folder; writing to it sends the bytes out through the
        // link to the echo server.
        const int tty = ::open((options_.runtimeFolder / "COM5").c_str(), O_RDWR | O_NOCTTY);
        QVERIFY(tty >= 0);
        QCOMPARE(::write(tty, "hello", 5), 5);
        // Five bytes go out and the echo server sends the same five back, so both count columns
        // settle at 5.
        QTRY_COMPARE(Column(monitor.table(), 4).value(0), QString("5"));
        QTRY_COMPARE(Column(monitor.table(), 5).value(0), QString("5"));
        QTRY_COMPARE(Column(monitor.table(), 3).value(0), QString("yes"));
        ::close(tty);
    }

    void traceShowsTheBytes() {
        if (!daemon_) {
            QSKIP("screenshot run");
        }
        vcom::ui::TraceWindow trace(options_.socketPath);
        QCOMPARE(trace.ports()->count(), 2);
        QCOMPARE(trace.ports()->currentText(), QString("COM5"));
        const int tty = ::open((options_.runtimeFolder / "COM5").c_str(), O_RDWR | O_NOCTTY);
        // The literal holds a NUL, so its length is given as 4; strlen would stop after two bytes.
        QCOMPARE(::write(tty, "\x41\x42\x00\xff", 4), 4);
        // The echo makes the same bytes pass both ways, so both labels appear, and the dump shows
        // the bytes in upper-case hex separated by spaces.
        QTRY_VERIFY(trace.view()->toPlainText().contains("to device"));
        QTRY_VERIFY(trace.view()->toPlainText().contains("from device"));
        QVERIFY(trace.view()->toPlainText().contains("41 42 00 FF"));
        ::close(tty);
    }

    // Test functions run in declaration order, so this one, which removes COM9, runs after the
    // monitor and trace tests that expect both ports.
    void panelListsAndRemoves() {
        if (!daemon_) {
            QSKIP("screenshot run");
        }
        auto* panel = qobject_cast<vcom::ui::RedirectorStatusWindow*>(
            vcom::ui::ShowRedirectorTool(vcom::RedirectorTool::ControlPanel, nullptr));
        QVERIFY(panel != nullptr);
        // ShowRedirectorTool talks to the session's redirector: point this one at ours.
        delete panel;
        vcom::ui::RedirectorStatusWindow own(options_.socketPath);
        QCOMPARE(Column(own.table(), 0), QStringList({"COM5", "COM9"}));
        QCOMPARE(Column(own.table(), 1),
                 QStringList({QString("Connect to 127.0.0.1:%1").arg(echo_.port), "Not linked"}));
        // Choosing a row fills the form; Apply makes a new port from it.
        own.table()->selectRow(0);
        QCOMPARE(vcom::PortToJson(own.formPort()),
                 vcom::PortToJson({"COM5", "127.0.0.1", echo_.port, 0, false, true, false}));
        own.setFormPort({"COM7", "", 0, 4998, true, false, true});
        own.applyForm();
        // Applying appends COM7 to the table and creates its link in the runtime folder.
        QCOMPARE(Column(own.table(), 0), QStringList({"COM5", "COM9", "COM7"}));
        QCOMPARE(Column(own.table(), 1).value(2), QString("Listen on 4998"));
        QCOMPARE(Column(own.table(), 2).value(2), QString("yes"));
        QVERIFY(fs::is_symlink(options_.runtimeFolder / "COM7"));
        // Removes from the bottom up: taking row 2 (COM7) first leaves COM9 at row 1, while taking
        // row 1 first would move COM7 up and leave no row 2.
        for (int row : {2, 1}) {
            own.table()->selectRow(row);
            own.removeChosen();
        }
        QCOMPARE(Column(own.table(), 0), QStringList({"COM5"}));
        // symlink_status looks at the link itself, so a COM9 link left behind would count as
        // existing even if its target were gone.
        QVERIFY(!fs::exists(fs::symlink_status(options_.runtimeFolder / "COM9")));
    }

    void unreachableRedirectorIsSaid() {
        if (!daemon_) {
            QSKIP("screenshot run");
        }
        // Nothing listens on this path, so the window starts with no rows and a failure text.
        vcom::ui::RedirectorStatusWindow panel(root_ / "nobody.sock");
        QCOMPARE(panel.table()->rowCount(), 0);
        QVERIFY(panel.failureText().startsWith("The redirector does not answer: cannot reach"));
        // Applying also fails, and the new failure text names the socket it could not reach.
        panel.setFormPort({"COM8", "10.0.0.1", 4001, 0, false, true, false});
        panel.applyForm();
        QVERIFY(panel.failureText().contains("nobody.sock"));
    }

    // Picks the tool from PORTELLE_SHOT_TOOL, any value but panel or trace giving the port
    // monitor, and holds it open up to 30 seconds until the script creates the done file.
    void monitorForShot() {
        const QString done = qEnvironmentVariable("PORTELLE_SHOT_DONE");
        if (done.isEmpty()) {
            QSKIP("only for the screenshot script");
        }
        const QString tool = qEnvironmentVariable("PORTELLE_SHOT_TOOL", "monitor");
        QWidget* window =
            vcom::ui::ShowRedirectorTool(tool == "panel"   ? vcom::RedirectorTool::ControlPanel
                                         : tool == "trace" ? vcom::RedirectorTool::TraceWindow
                                                           : vcom::RedirectorTool::PortMonitor,
                                         nullptr);
        window->move(20, 20);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 30000);
        window->close();
    }

private:
    // Declared first, so it is built before initTestCase reads its port and destroyed after the
    // other members.
    Echo echo_;
    fs::path root_;
    redirector::DaemonOptions options_;
    std::unique_ptr<redirector::Daemon> daemon_;
    std::thread thread_;
};

// QTEST_MAIN builds main around this class; the moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
QTEST_MAIN(RedirectorToolsTest)
#include "RedirectorToolsTest.moc"
