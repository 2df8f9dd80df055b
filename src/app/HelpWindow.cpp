#include "app/HelpWindow.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tsr {

HelpWindow::HelpWindow(const QUrl& page, QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("helpWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(false);  // links within the page (the contents) stay here
    layout->addWidget(browser_);
    // without a window manager there is no title bar to close it by
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setContentsMargins(8, 0, 8, 8);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addWidget(buttons);

    const QString path = page.toLocalFile();
    const QFileInfo file(path);
    // a FIFO or a folder in place of the page must not hang or mislead the window
    if (file.isFile() && file.isReadable())
        browser_->setSource(page);
    else
        browser_->setPlainText("The help page could not be found at " + QDir::toNativeSeparators(path) + ".");
    resize(760, 820);
    if (owner) move(owner->geometry().center() - rect().center());
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();  // as a dialog would; the program's Escape (exit) stays with the view
        return;
    }
    QWidget::keyPressEvent(event);
}

HelpWindow* showHelpWindow(const QUrl& page, QWidget* owner) {
    auto* window = owner ? owner->findChild<HelpWindow*>("helpWindow", Qt::FindDirectChildrenOnly) : nullptr;
    if (!window) window = new HelpWindow(page, owner);
    window->show();
    window->raise();
    return window;
}

}  // namespace tsr
