// netloom's window, offscreen, with its socket on loopback: a test socket plays the switches.
// One case (locateInLab) runs only inside the lab, where the window talks to the simulator on
// the real ports; tests/lab/netloom_ring.sh starts it there.

#include "platform/UdpSocket.h"
#include "topology/Strings.h"
#include "topology/ui/App.h"
#include "topology/ui/CanvasView.h"
#include "topology/ui/Drawing.h"
#include "topology/ui/MainWindow.h"

#include <QAction>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>
#include <thread>

using namespace topology;
using namespace topology::ui;

namespace {

// The address every socket in this file binds to and sends to, so the engine and the test peer
// only ever talk over loopback.
const platform::Ipv4 kLoopback = platform::MakeIpv4(127, 0, 0, 1);

// Builds the MAC for switch n: the first five bytes are fixed and the last is n, so a reply's own
// MAC and a neighbour entry naming n agree; MacOf(2) prints as 02:00:00:00:00:02 in the saved
// text.
Mac MacOf(std::uint8_t n) {
    return Mac{0x02, 0, 0, 0, 0, n};
}

// Builds the reply switch n would send: name "sw" plus n, MAC from MacOf, and one port entry per
// neighbour in list order, with ports counted from 1; Reply(1, {2, 3}) puts sw2 on port 1 and sw3
// on port 2.
SwitchReply Reply(std::uint8_t n, std::vector<std::uint8_t> neighbours, bool address = true) {
    SwitchReply r;
    r.name = MakeName("sw" + std::to_string(n));
    // With address false the switch reports IP 0; otherwise it reports 10.0.0.n, which is what the
    // locate frame, the web page and the saved text below expect.
    r.ip = address ? platform::MakeIpv4(10, 0, 0, n) : 0;
    r.mac = MacOf(n);
    std::uint8_t port = 1;
    // The entry text "to swM" is what the saved text later shows as "(NO[ 1]-to sw2)".
    for (std::uint8_t m : neighbours) {
        r.entries.push_back({port++, MacOf(m), "to sw" + std::to_string(m)});
    }
    return r;
}

// Plays the switches. Its loopback socket sits on a port the system picks (port 0); it receives
// whatever the engine sends and answers on the engine's port.
struct Peer {
    platform::UdpSocket socket;
    Peer() {
        socket.Create();
        socket.Bind(kLoopback, 0);
        // Bounds each wait in Next, so a test can assert that nothing further was sent instead of
        // blocking for ever.
        socket.SetReceiveTimeout(300);
    }
    // The next datagram, or an empty one after the time-out.
    QByteArray Next() {
        char buffer[2048];
        platform::Datagram info;
        // A time-out and a failed receive both give n <= 0, which Next turns into an empty array.
        const long n = socket.ReceiveFrom(buffer, sizeof buffer, info);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
    void Send(const SwitchReply& reply, std::uint16_t port) {
        // The reply is encoded as the engine would receive it from a real switch and sent to
        // whatever port the caller names, normally Fixture::Port.
        const auto bytes = EncodeReply(reply);
        socket.SendTo(bytes.data(), bytes.size(), kLoopback, port);
    }
};

// Builds the engine settings for the tests. The engine binds to loopback on a system-picked port
// and sends both discovery requests and locate frames to the peer's port, so every frame the
// window sends arrives at Peer::Next.
EngineConfig Loopback(const Peer& peer) {
    EngineConfig c;
    c.bindAddress = kLoopback;
    c.localPort = 0;
    c.requestAddress = c.locateAddress = kLoopback;
    c.requestPort = c.locatePort = peer.socket.LocalPort();
    return c;
}

// Reddish, greenish: text is antialiased, so count the pixels near the pure colour.
int CountPixels(const QImage& image, QRect area, QRgb colour) {
    // Counts the pixels in area whose red, green and blue each lie within 59 of colour; for pure
    // red, a pixel (200, 30, 30) counts and (190, 0, 0) does not, since 255 - 190 = 65.
    int n = 0;
    // Clipping to the image first keeps the loops from asking for pixels outside it when a scaled
    // rectangle runs past the edge.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) < 60 &&
                std::abs(qGreen(p) - qGreen(colour)) < 60 &&
                std::abs(qBlue(p) - qBlue(colour)) < 60) {
                ++n;
            }
        }
    }
    return n;
}

} // namespace

// Each case builds its own Fixture, so no engine, socket or window state survives from one case to
// the next.
class NetloomWindowTest : public QObject {
    Q_OBJECT

private:
    // Members are built in the order declared. The peer comes first so Loopback(peer) can read its
    // port, then the engine on that config, then the window on the engine; they are destroyed in
    // reverse.
    struct Fixture {
        Peer peer;
        TopologyEngine engine{Loopback(peer)};
        MainWindow window{engine};
        QStringList messages;
        // Messages the window would show are collected in messages instead, so a test can compare
        // them as text.
        Fixture() {
            window.SetMessageSink([this](const QString& m) { messages << m; });
            engine.Start();
            window.show();
        }
        // The engine asked for port 0, so its real port is known only once its socket is bound;
        // peer replies must go there.
        std::uint16_t Port() { return engine.Socket().LocalPort(); }
        // Reads go through engine.Read and writes through engine.Update, so no test holds a
        // reference into the table.
        std::size_t Count() {
            return engine.Read([](SwitchTable& t) { return t.Count(); });
        }
        // Returns a copy taken inside Read, so later changes to the table do not alter it.
        SwitchRecord Record(std::size_t i) {
            return engine.Read([i](SwitchTable& t) { return t[i]; });
        }
        // Moves switch i in canvas coordinates. The window is not told; it has to notice the
        // change by itself, as repliesAppearOnTheCanvas checks.
        void Place(std::size_t i, int x, int y) {
            engine.Update([&](SwitchTable& t) {
                t[i].x = x;
                t[i].y = y;
            });
        }
        // The middle of switch i's icon box on the canvas widget.
        QPoint Centre(std::size_t i) {
            // The centre lies 17 units from the record's position on each axis: a switch placed at
            // (200, -200) is hit at DevicePoint(217, -217).
            const SwitchRecord r = Record(i);
            return window.Canvas().DevicePoint(r.x + 17, r.y - 17);
        }
    };

private slots:
    // Checks the title, the three top-level menus and, for each command id in items, its text,
    // status tip and enabled state.
    void windowTextsAndMenus() {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QString("Netloom V1.31"));
        const QList<QAction*> menus = f.window.menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[0]->text(), QString("&File"));
        QCOMPARE(menus[1]->text(), QString("&Advance"));
        struct Item {
            int command;
            const char* text;
            const char* status;
        };
        // Each item holds the command id as passed to Action, the menu text with the shortcut
        // after a tab, and the status-bar tip.
        const Item items[] = {
            {32773, "Save to &JPEG...\tCtrl+J", "Save the current figure into a JPEG file"},
            {32777, "Save to Text File", "Save switch information to a text file"},
            {32776, "Refresh", "Clear Screen and Refresh the Trellis"},
            {32771, "Network Scan", "Rescan"},
            {32775, "Show &Information...\tCtrl+I", "Show Port information for all switches"},
            {32778, "RingCheck", "Check Switches to be Ring and Redraw"},
        };
        // If an id has no action, QVERIFY2 stops the case with the item's text before any member
        // of the action is read.
        for (const Item& item : items) {
            QAction* action = f.window.Action(item.command);
            QVERIFY2(action != nullptr, item.text);
            QCOMPARE(action->text(), QString(item.text));
            QCOMPARE(action->statusTip(), QString(item.status));
            QVERIFY(action->isEnabled());
        }
        // Only the Show Information item is checked for checkability, and it starts unchecked.
        QCOMPARE(f.window.Action(32773)->shortcut(), QKeySequence("Ctrl+J"));
        QVERIFY(f.window.Action(32775)->isCheckable());
        QVERIFY(!f.window.Action(32775)->isChecked());
    }

    // Sends one discovery request and one reply, and expects the window to repaint without being
    // notified.
    void repliesAppearOnTheCanvas() {
        Fixture f;
        QVERIFY(f.engine.SendDiscovery(RequestKind::StartUp));
        // The discovery request that reaches the peer is 20 bytes long.
        QCOMPARE(f.peer.Next().size(), 20);
        // sw1's reply names sw2, so the table gets two records: sw1 itself and the neighbour it
        // reported.
        f.peer.Send(Reply(1, {2}), f.Port());
        // Replies are handled asynchronously, so the count is polled until it reaches 2.
        QTRY_COMPARE(f.Count(), std::size_t(2));
        f.Place(0, 100, -100);
        f.Place(1, 400, -100);
        // Nobody tells the window: it notices by itself and paints the red address.
        const double s = f.window.Canvas().Style().scale;
        const QRect ipArea(int(85 * s), int(152 * s), int(150 * s), int(13 * s));
        // Each try grabs the canvas again, until the repaint has happened; more than 20 near-red
        // pixels count as text.
        QTRY_VERIFY(CountPixels(f.window.Canvas().grab().toImage(), ipArea, qRgb(255, 0, 0)) > 20);
        // The neighbour has no address: no red text under it, a green MAC.
        const QRect noIp(int(385 * s), int(152 * s), int(150 * s), int(13 * s));
        // One grab serves all the checks below, so they all see the same frame.
        const QImage shot = f.window.Canvas().grab().toImage();
        // The strip under the neighbour placed at x = 400 must hold no red at all.
        QCOMPARE(CountPixels(shot, noIp, qRgb(255, 0, 0)), 0);
        // The strip 20 scaled units higher, from y = 132, must hold the neighbour's green MAC
        // text.
        QVERIFY(CountPixels(shot, QRect(int(380 * s), int(132 * s), int(150 * s), int(14 * s)),
                            qRgb(0, 255, 0)) > 20);
    }

    // Places sw1 and sw2 far apart so only one icon lies under the pointer.
    void doubleClickLocatesTheSwitchUnderThePointer() {
        Fixture f;
        f.peer.Send(Reply(1, {2}), f.Port());
        QTRY_COMPARE(f.Count(), std::size_t(2));
        f.Place(0, 200, -200);
        f.Place(1, 600, -600);

        // A double click on sw1's icon must send exactly one 300-byte locate frame, built by
        // EncodeLocateFrame from sw1's IP and MAC.
        QTest::mouseDClick(&f.window.Canvas(), Qt::LeftButton, {}, f.Centre(0));
        const QByteArray frame = f.peer.Next();
        QCOMPARE(frame.size(), 300);
        const auto expected = EncodeLocateFrame(platform::MakeIpv4(10, 0, 0, 1), MacOf(1));
        // Compares the whole frame byte for byte.
        QCOMPARE(frame, QByteArray(reinterpret_cast<const char*>(expected.data()), 300));
        QVERIFY(f.peer.Next().isEmpty()); // exactly one

        // No switch lies at (900, -900), so this double click sends nothing.
        QTest::mouseDClick(&f.window.Canvas(), Qt::LeftButton, {},
                           f.window.Canvas().DevicePoint(900, -900));
        QVERIFY(f.peer.Next().isEmpty());
    }

    // Dragging keeps the offset between the pointer and the switch, and clamps the switch inside
    // the canvas.
    void dragMovesAndClampsTheSwitch() {
        Fixture f;
        f.peer.Send(Reply(1, {}), f.Port());
        QTRY_COMPARE(f.Count(), std::size_t(1));
        f.Place(0, 300, -300);
        CanvasView& canvas = f.window.Canvas();
        // The press at Centre(0) is (317, -317), 17 units off the switch's position (300, -300) on
        // each axis.
        QTest::mousePress(&canvas, Qt::LeftButton, {}, f.Centre(0));
        QVERIFY(canvas.State().dragging);
        // Moving to (517, -417) keeps that offset, so the switch lands at (500, -400).
        QTest::mouseMove(&canvas, canvas.DevicePoint(517, -417));
        QCOMPARE(f.Record(0).x, 500);
        QCOMPARE(f.Record(0).y, -400);
        // Moving to (0, -3) would put the switch at (-17, -20); it is clamped to x = 10 and y =
        // -10 instead, and the release keeps that position.
        QTest::mouseMove(&canvas, canvas.DevicePoint(0, -3));
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, canvas.DevicePoint(0, -3));
        QVERIFY(!canvas.State().dragging);
        QCOMPARE(f.Record(0).x, 10);
        QCOMPARE(f.Record(0).y, -10);
    }

    // Only a switch with an address opens a page, and only when both the press and the release
    // fall on it.
    void rightClickOpensTheWebPageOfSwitchesWithAnAddress() {
        Fixture f;
        QList<QUrl> opened;
        // The opener is replaced, so the test records the URL instead of launching a browser.
        f.window.Canvas().SetUrlOpener([&opened](const QUrl& url) { opened << url; });
        f.peer.Send(Reply(7, {8}), f.Port());
        QTRY_COMPARE(f.Count(), std::size_t(2));
        f.Place(0, 200, -200);
        f.Place(1, 600, -600);
        CanvasView& canvas = f.window.Canvas();
        // Press and release over sw7, which reported IP 10.0.0.7.
        QTest::mousePress(&canvas, Qt::RightButton, {}, f.Centre(0));
        QTest::mouseRelease(&canvas, Qt::RightButton, {}, f.Centre(0));
        // sw7's page is its IP as an http URL.
        QCOMPARE(opened, QList<QUrl>{QUrl("http://10.0.0.7")});
        QTest::mousePress(&canvas, Qt::RightButton, {}, f.Centre(1)); // known as a neighbour
        QTest::mouseRelease(&canvas, Qt::RightButton, {}, f.Centre(1));
        QTest::mouseRelease(&canvas, Qt::RightButton, {}, f.Centre(0)); // no press: no page
        // Neither sw8, known only from sw7's entry and without an address, nor the lone release
        // adds a page.
        QCOMPARE(opened.size(), 1);
    }

    // With no switches, the ring check reports that it has no root. With three switches each
    // naming the other two, it reports a ring of 3 and moves the switches.
    void ringCheckTellsAndLaysOut() {
        Fixture f;
        f.window.RingCheck();
        QCOMPARE(f.messages, QStringList{"Can't find a root switch in the LAN!"});
        // sw1 names sw2 and sw3, sw2 names sw3 and sw1, sw3 names sw1 and sw2.
        f.peer.Send(Reply(1, {2, 3}), f.Port());
        f.peer.Send(Reply(2, {3, 1}), f.Port());
        f.peer.Send(Reply(3, {1, 2}), f.Port());
        // The count reaches 3 as soon as sw1's reply names sw2 and sw3, so the test waits further,
        // until record 2's linkCounter reads 4, before running the ring check.
        QTRY_COMPARE(f.Count(), std::size_t(3));
        QTRY_COMPARE(int(f.Record(2).linkCounter), 4);
        f.window.RingCheck();
        QCOMPARE(f.messages.last(), QString("Ring Found! There are 3 switches in a ring loop."));
        // The ring layout sets these positions, and they are compared exactly.
        QCOMPARE(f.Record(0).x, 562);
        QCOMPARE(f.Record(0).y, -281);
        QCOMPARE(f.Record(2).x, 306);
    }

    // Saves go through the injected chooser: an empty answer means Cancel, and any other answer is
    // the path to write.
    void savesTextAndJpeg() {
        Fixture f;
        QTemporaryDir dir;
        QString answer;
        QList<MainWindow::FileKind> asked;
        QStringList proposed;
        // Records each kind asked for and each path proposed, and answers with whatever answer
        // holds at that moment.
        f.window.SetFileChooser([&](MainWindow::FileKind kind, const QString& p) {
            asked << kind;
            proposed << p;
            return answer;
        });
        f.peer.Send(Reply(1, {2}), f.Port());
        QTRY_COMPARE(f.Count(), std::size_t(2));

        answer.clear(); // cancel: nothing written
        // A cancelled save writes nothing, yet the chooser was still offered a default path ending
        // in /MAP/switch.txt.
        f.window.SaveText();
        QVERIFY(QDir(dir.path()).isEmpty());
        QVERIFY(proposed.last().endsWith("/MAP/switch.txt"));

        answer = dir.filePath("map.txt");
        f.window.SaveText();
        QFile text(answer);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray content = text.readAll();
        // Lines end in CRLF. The text after "pos=(" depends on the layout, so only the start is
        // compared.
        QVERIFY(content.startsWith("Number of switches found = 2\r\nNO[ 0] SWITCH - NAME=sw1, "
                                   "MAC=02:00:00:00:00:01, IP=10.0.0.1, pos=("));
        QVERIFY(
            content.contains("       Port[ 1] - connect to 02:00:00:00:00:02 (NO[ 1]-to sw2)\r\n"));

        answer = dir.filePath("map.jpg");
        f.window.SaveJpeg();
        QVERIFY(proposed.last().endsWith("/MAP/switch.jpg"));
        QFile jpeg(answer);
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        // The first three bytes are the JPEG start marker, and the file loads back as a 1280 by
        // 1280 image.
        QVERIFY(jpeg.peek(3) == QByteArray("\xFF\xD8\xFF", 3));
        const QImage image(answer);
        QCOMPARE(image.size(), QSize(1280, 1280));

        // A folder that does not exist makes the save fail with a single message; the earlier
        // saves gave none.
        answer = dir.filePath("no/such/folder/map.txt");
        f.window.SaveText();
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.last().startsWith("Could not write "));
        // Four saves asked four times: the cancelled text, the written text, the JPEG and the
        // failed text.
        QCOMPARE(asked.size(), 4);
    }

    // Runs RunHeadless with a half-second scan, the ring check and both files, against a thread
    // that plays four switches in a ring.
    void headlessScanOverLoopback() {
        Peer peer;
        QTemporaryDir dir;
        HeadlessOptions options;
        options.seconds = 0.5;
        options.ringCheck = true;
        options.textFile = dir.filePath("s.txt").toStdString();
        options.jpegFile = dir.filePath("s.jpg").toStdString();
        // The switches: a ring of four answering the request.
        std::thread switches([&peer] {
            char buffer[64];
            platform::Datagram info;
            // The thread answers only after one 20-byte request. Any other size, or nothing within
            // the peer's time-out, ends it without replies, so the case fails on its checks
            // instead of hanging.
            if (peer.socket.ReceiveFrom(buffer, sizeof buffer, info) != 20) {
                return;
            }
            // Switch i names i % 4 + 1 and (i + 2) % 4 + 1. So sw1 names sw2 and sw4, sw2 names
            // sw3 and sw1, sw3 names sw4 and sw2, and sw4 names sw1 and sw3: the ring 1-2-3-4.
            for (std::uint8_t i = 1; i <= 4; ++i) {
                const auto bytes =
                    EncodeReply(Reply(i, {std::uint8_t(i % 4 + 1), std::uint8_t((i + 2) % 4 + 1)}));
                // Replies go to the port the request came from, since there is no engine object
                // here to ask.
                peer.socket.SendTo(bytes.data(), bytes.size(), kLoopback, info.sourcePort);
            }
        });
        std::ostringstream out, err;
        // The scan runs on this thread while the switches thread answers; join then waits for that
        // thread to end.
        const int code = RunHeadless(options, Loopback(peer), out, err);
        switches.join();
        // Success means exit code 0, the ring message on out and nothing on err.
        QCOMPARE(code, 0);
        QCOMPARE(QString::fromStdString(out.str()),
                 QString("Ring Found! There are 4 switches in a ring loop.\n"));
        QCOMPARE(QString::fromStdString(err.str()), QString());
        QFile text(dir.filePath("s.txt"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        // The pos printed for sw1 is the one the ring layout gave it.
        QVERIFY(text.readAll().contains("NO[ 0] SWITCH - NAME=sw1, MAC=02:00:00:00:00:01, "
                                        "IP=10.0.0.1, pos=(562, -217)\r\n"));
        QCOMPARE(QImage(dir.filePath("s.jpg")).size(), QSize(1280, 1280));
    }

    // Each case holds the arguments, whether ParseHeadless treats the line as headless, and
    // whether it returns options.
    void headlessCommandLine() {
        struct Case {
            std::vector<const char*> args;
            bool headless;
            bool ok;
        };
        // Without --scan the line is not headless, even with an address. With --scan, a missing or
        // non-numeric value, a malformed --bind or a stray argument makes parsing fail.
        const Case cases[] = {
            {{"netloom"}, false, false},
            {{"netloom", "10.0.0.1"}, false, false},
            {{"netloom", "--scan", "2", "--ring-check", "--save-text", "a"}, true, true},
            {{"netloom", "--scan", "1.5", "--bind", "10.77.0.250", "--save-jpeg", "b"}, true, true},
            {{"netloom", "--scan"}, true, false},
            {{"netloom", "--scan", "x"}, true, false},
            {{"netloom", "--scan", "2", "--bind", "10.1.1"}, true, false},
            {{"netloom", "--scan", "2", "10.0.0.1"}, true, false},
        };
        for (const Case& c : cases) {
            // ParseHeadless takes a main-style char* array, so the string literals are passed
            // through const_cast.
            std::vector<char*> argv;
            for (const char* a : c.args) {
                argv.push_back(const_cast<char*>(a));
            }
            bool headless = false;
            std::string error;
            const auto options = ParseHeadless(int(argv.size()), argv.data(), headless, error);
            QCOMPARE(headless, c.headless);
            QCOMPARE(options.has_value(), c.ok);
            // An error text is set exactly when the line is headless and parsing failed.
            QCOMPARE(error.empty(), !c.headless || c.ok);
        }
    }

    // Empty text also means any address (0). Longer text that is not an address gives 0xFFFFFFFF
    // rather than 0.
    void bindAddressSetting() {
        QCOMPARE(BindAddressFromSetting(""), 0u);
        QCOMPARE(BindAddressFromSetting("10.1.1"), 0u); // shorter than 7: any address
        QCOMPARE(BindAddressFromSetting("1.2.3.4"), platform::MakeIpv4(1, 2, 3, 4));
        QCOMPARE(BindAddressFromSetting("no address"), 0xFFFFFFFFu);
    }

    // Inside the lab only: the window on the real ports finds the simulated switches and a
    // double click on the first one with an address sends it a locate frame.
    void locateInLab() {
        // Outside the lab the case is skipped, since it uses the default EngineConfig and its real
        // ports.
        if (qgetenv("NETLOOM_LAB") != "1") {
            QSKIP("runs inside the lab only (tests/lab/netloom_ring.sh)");
        }
        TopologyEngine engine{EngineConfig{}};
        MainWindow window(engine);
        window.show();
        engine.Start();
        QVERIFY(engine.SendDiscovery(RequestKind::StartUp));
        // Polls until the first record has an address; that is the switch the double click will
        // locate.
        QTRY_VERIFY(engine.Read([](SwitchTable& t) { return t.Count() > 0 && t[0].HasAddress(); }));
        const SwitchRecord first = engine.Read([](SwitchTable& t) { return t[0]; });
        // Moves the first switch to (300, -300) and every other switch away from it, so the click
        // can only hit that one.
        engine.Update([](SwitchTable& t) {
            t[0].x = 300;
            t[0].y = -300;
            for (std::size_t i = 1; i < t.Count(); ++i) {
                t[i].x = 900; // out of the way
                t[i].y = -1000;
            }
        });
        // (317, -317) is Centre for a switch at (300, -300).
        QTest::mouseDClick(&window.Canvas(), Qt::LeftButton, {},
                           window.Canvas().DevicePoint(317, -317));
        // The case only logs what it located; it does not check that the frame was received.
        qInfo("located %s %s", platform::FormatIpv4(first.ip).c_str(),
              platform::FormatMac(first.mac).c_str());
    }
};

// Creates the application and runs each private slot as a test case.
QTEST_MAIN(NetloomWindowTest)
#include "NetloomWindowTest.moc"
