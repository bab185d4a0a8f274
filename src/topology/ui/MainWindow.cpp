/*
 * Builds the main window around a CanvasView in a QScrollArea and wires each menu item to a
 * command through AddCommand, which also records the command id for Action(). Messages and file
 * choices go through two std::function members that default to a warning box and a save dialog.
 * The commands either read the table under the engine's Read to export text or JPEG, or call
 * Refresh, NetworkScan and RingCheck on the engine and then repaint. The constructor installs a
 * table-full handler that blocks the receive thread until the GUI thread has shown its message.
 * The destructor stops the engine before removing that handler.
 */
#include "topology/ui/MainWindow.h"

#include "topology/Export.h"
#include "topology/Strings.h"
#include "topology/ui/CanvasView.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace topology::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// "Description (*.ext)|*.ext||" as a Qt name filter.
QString NameFilter(std::string_view mfcFilter) {
    // find returns npos when there is no '|', and substr then keeps the whole text.
    const std::string_view description = mfcFilter.substr(0, mfcFilter.find('|'));
    return Q(description);
}

QString AskFile(QWidget* parent, MainWindow::FileKind kind, const QString& proposed) {
    const bool text = kind == MainWindow::FileKind::Text;
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog never asks before overwriting; WriteFileReplacing replaces the file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The suffix is added when the typed name has none.
    dialog.setDefaultSuffix(text ? "txt" : "jpg");
    dialog.setNameFilter(NameFilter(text ? text::kTextFilter : text::kJpegFilter));
    if (!proposed.isEmpty()) {
        dialog.selectFile(proposed);
    }
    // Rejecting the dialog or selecting nothing returns an empty string, which callers read as a
    // cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

MainWindow::MainWindow(TopologyEngine& engine, QWidget* parent)
    : QMainWindow(parent), engine_(engine) {
    setWindowTitle(Q(text::kAppTitle.text));
    setWindowIcon(QIcon(QPixmap::fromImage(SwitchPicture())));

    // The canvas is created without a parent; setWidget reparents it, and the scroll area then
    // owns it.
    canvas_ = new CanvasView(engine_);
    scroll_ = new QScrollArea;
    scroll_->setWidget(canvas_);
    const double scale = canvas_->Style().scale;
    // Steps are in canvas units times the scale: at scale 1.5 one step is 37 pixels and one page
    // is 960.
    scroll_->verticalScrollBar()->setSingleStep(static_cast<int>(25 * scale));
    scroll_->horizontalScrollBar()->setSingleStep(static_cast<int>(25 * scale));
    scroll_->verticalScrollBar()->setPageStep(static_cast<int>(640 * scale));
    scroll_->horizontalScrollBar()->setPageStep(static_cast<int>(640 * scale));
    setCentralWidget(scroll_);
    // Calling statusBar() creates the bar, giving the actions' status tips somewhere to show.
    statusBar();

    showMessage_ = [this](const QString& message) {
        QMessageBox::warning(this, Q(text::kAppTitle.text), message);
    };
    chooseFile_ = [this](FileKind kind, const QString& proposed) {
        return AskFile(this, kind, proposed);
    };

    QMenu* file = menuBar()->addMenu(Q(text::kMenuFile));
    AddCommand(file, text::kSaveJpeg, [this] { SaveJpeg(); })->setShortcut(QKeySequence("Ctrl+J"));
    AddCommand(file, text::kSaveText, [this] { SaveText(); });
    file->addSeparator();
    AddCommand(file, text::kRefresh, [this] { Refresh(); });
    AddCommand(file, text::kNetworkScan, [this] { NetworkScan(); });
    // With an empty run no triggered slot is connected; toggled drives the canvas instead.
    QAction* info = AddCommand(file, text::kShowInformation, {});
    info->setShortcut(QKeySequence("Ctrl+I"));
    info->setCheckable(true);
    connect(info, &QAction::toggled, this, [this](bool on) { canvas_->SetShowInformation(on); });
    AddCommand(file, text::kExit, [this] { close(); });

    QMenu* advance = menuBar()->addMenu(Q(text::kMenuAdvance));
    AddCommand(advance, text::kRingCheck, [this] { RingCheck(); });

    QMenu* help = menuBar()->addMenu(Q(text::kMenuHelp));
    AddCommand(help, text::kAbout, [this] { About(); });

    // A reply that would overflow the table is told from the receive thread, which waits until
    // the message is dismissed (or the program ends).
    engine_.SetTableFullHandler([this, &engine] {
        // The flag is shared by the waiting thread and the queued call, so it stays valid
        // whichever of the two finishes last.
        auto dismissed = std::make_shared<std::atomic<bool>>(false);
        // Queuing runs the message box on the GUI thread's event loop instead of on the receive
        // thread.
        QMetaObject::invokeMethod(
            this,
            [this, dismissed] {
                ShowMessage(Q(text::kTooManySwitches.text));
                dismissed->store(true);
            },
            Qt::QueuedConnection);
        // The receive thread polls every 20 ms; Stopping ends the wait when the engine shuts down,
        // even if the message was never dismissed.
        while (!dismissed->load() && !engine.Stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    resize(1000, 760);
}

MainWindow::~MainWindow() {
    // The receive thread may be waiting on this window; end it first.
    engine_.Stop();
    engine_.SetTableFullHandler({});
}

QAction* MainWindow::AddCommand(QMenu* menu, const auto& item, std::function<void()> run) {
    QAction* action = menu->addAction(Q(item.text));
    // Items with an empty status text get no tip.
    if (!item.status.empty()) {
        action->setStatusTip(Q(item.status));
    }
    if (run) {
        // run is copied into the slot, so the caller's function object need not outlive the
        // action.
        connect(action, &QAction::triggered, this, [run] { run(); });
    }
    // Action searches in insertion order, so with duplicate ids the first one wins.
    actions_.emplace_back(item.command, action);
    return action;
}

QAction* MainWindow::Action(int command) const {
    for (const auto& [id, action] : actions_) {
        if (id == command) {
            return action;
        }
    }
    return nullptr;
}

void MainWindow::ShowMessage(const QString& text) {
    // The canvas is repainted before the blocking message and again after it returns.
    canvas_->update();
    showMessage_(text);
    canvas_->update();
}

QString MainWindow::DefaultFile(std::string_view name) const {
    const std::filesystem::path folder =
        DefaultMapFolder(QCoreApplication::applicationDirPath().toStdString());
    // Without a default map folder, only the bare file name is proposed.
    if (folder.empty()) {
        return Q(name);
    }
    return QString::fromStdString((folder / name).string());
}

void MainWindow::TellWriteFailed(const QString& file) {
    ShowMessage(Q(text::kWriteFailed.text).arg(file));
}

void MainWindow::SaveText() {
    const QString file = chooseFile_(FileKind::Text, DefaultFile(text::kTextFile));
    if (file.isEmpty()) {
        return;
    }
    const std::string text =
        engine_.Read([](SwitchTable& table) { return FormatTextExport(table); });
    if (!WriteFileReplacing(file.toStdString(), text)) {
        TellWriteFailed(file);
    }
}

void MainWindow::SaveJpeg() {
    // The image is rendered before the dialog opens, so it shows the table and DrawState as they
    // were when the command was chosen.
    const DrawState state = canvas_->State();
    const QImage image =
        engine_.Read([&](SwitchTable& table) { return RenderCanvas(table, state); });
    const QString file = chooseFile_(FileKind::Jpeg, DefaultFile(text::kJpegFile));
    if (file.isEmpty()) {
        return;
    }
    const QByteArray jpeg = EncodeJpeg(image);
    if (jpeg.isEmpty()) {
        return; // no encoder: nothing written, nothing said
    }
    if (!WriteFileReplacing(
            file.toStdString(),
            std::string_view(jpeg.constData(), static_cast<std::size_t>(jpeg.size())))) {
        TellWriteFailed(file);
    }
}

void MainWindow::Refresh() {
    engine_.Refresh(); // a failed send stays silent
    canvas_->update();
}

void MainWindow::NetworkScan() {
    engine_.NetworkScan();
    canvas_->update();
}

void MainWindow::RingCheck() {
    const RingCheckResult result = engine_.RingCheck();
    // Each notice waits for its own dismissal, then the summary is shown, and only after that is
    // the result applied to the table.
    for (const std::string& notice : result.notices) {
        ShowMessage(QString::fromStdString(notice));
    }
    ShowMessage(QString::fromStdString(result.Message()));
    engine_.ApplyRing(result);
    canvas_->update();
}

void MainWindow::About() {
    ShowAboutBox(this);
}

void ShowAboutBox(QWidget* parent) {
    // The dialog lives on the stack; the layout installed on it reparents the labels and buttons,
    // so they go with it.
    QDialog dialog(parent);
    dialog.setWindowTitle(Q(text::kAboutTitle.text));
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(SwitchPicture()));
    auto* version = new QLabel(Q(text::kAboutVersion.text));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(Q(text::kOk.text), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(version, 1);
    auto* column = new QVBoxLayout(&dialog);
    column->addLayout(row);
    column->addWidget(buttons);
    dialog.exec();
}

} // namespace topology::ui
