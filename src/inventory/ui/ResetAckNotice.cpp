/*
 * Builds the modeless reset notice and the text that names the acknowledging device. The notice
 * deletes itself whenever it closes, whether by its OK button or by the CloseAfter timer, so
 * callers must not keep its pointer after it has closed.
 */
#include "inventory/ui/ResetAckNotice.h"

#include "inventory/ui/UiText.h"
#include "platform/Address.h"
#include "resources/StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace inventory::ui {

QString ResetAckText(unsigned int deviceAddress) {
    const auto octets = platform::Octets(deviceAddress);
    // Only the exact "%d.%d.%d.%d" in the table text is replaced; if the text does not contain it,
    // the text is returned without the address.
    return T(res::kResetAckFrom)
        .replace(QStringLiteral("%d.%d.%d.%d"), QStringLiteral("%1.%2.%3.%4")
                                                    .arg(octets[0])
                                                    .arg(octets[1])
                                                    .arg(octets[2])
                                                    .arg(octets[3]));
}

ResetAckNotice::ResetAckNotice(const QString& text, QWidget* parent)
    : QDialog(parent), label_(new QLabel(text, this)) {
    setWindowTitle(T(res::kRemindTitle));
    // Closing deletes the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    label_->setWordWrap(true);
    label_->setMinimumWidth(260);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(T(res::kButtonPlainOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    // OK calls close rather than accept, so the notice closes, and is therefore deleted, the same
    // way the timer closes it.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(buttons);
}

QString ResetAckNotice::text() const {
    return label_->text();
}

void ResetAckNotice::CloseAfter(int milliseconds) {
    // The notice is the timer's context, so if it is closed and deleted sooner, the pending close
    // is dropped.
    QTimer::singleShot(milliseconds, this, &QDialog::close);
}

} // namespace inventory::ui
