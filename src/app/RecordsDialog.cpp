/*
 * Shows stored surgery records in a table and displays a report in a window of its own. A change
 * of filter or order runs refresh(), which queries the store, replaces shown_ and rebuilds the
 * rows from it, so a table row number is also an index into shown_. selected() relies on that
 * match to serve the buttons and double clicks. The dialog itself only emits requests for a report
 * or replay; showReportDialog is a separate function that reads and displays the HTML file.
 */
#include "app/RecordsDialog.h"

#include "app/SessionControls.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tsr {

namespace {

// 64 shifted left by 20 bits is 67,108,864 bytes; showReportDialog accepts a file of exactly this
// size and refuses a larger one.
constexpr qint64 kMaxReportBytes = 64ll << 20;

QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// The store is kept by reference and must outlive the dialog.
RecordsDialog::RecordsDialog(records::RecordStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName("recordsDialog");
    setWindowTitle("Trainee records");
    resize(820, 480);
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Trainee:"));
    traineeFilter = new QComboBox;
    traineeFilter->setObjectName("traineeFilter");
    traineeFilter->setMinimumContentsLength(20);
    filters->addWidget(traineeFilter);
    filters->addSpacing(16);
    filters->addWidget(new QLabel("Order:"));
    order = new QComboBox;
    order->setObjectName("recordOrder");
    order->addItems({"Newest first", "Oldest first", "Highest score first", "Lowest score first"});
    filters->addWidget(order);
    filters->addStretch(1);
    layout->addLayout(filters);

    table = new QTableWidget(0, 6);
    table->setObjectName("recordsTable");
    table->setHorizontalHeaderLabels({"Trainee", "Date", "Duration", "Score", "Warnings", "Note"});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    status = new QLabel;
    status->setObjectName("recordsStatus");
    status->setWordWrap(true);
    layout->addWidget(status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // ActionRole buttons leave the dialog open; of the three buttons only Close gives the rejected
    // signal connected below.
    reportButton = buttons->addButton("Open Report", QDialogButtonBox::ActionRole);
    replayButton = buttons->addButton("Open Replay", QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(traineeFilter, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(order, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] {
        // The signal's reference points into shown_, so a receiver must copy the record if it
        // needs it after the next refresh().
        if (const records::TraineeRecord* r = selected()) emit reportRequested(*r);
    });
    connect(reportButton, &QPushButton::clicked, this, [this] {
        if (const records::TraineeRecord* r = selected()) emit reportRequested(*r);
    });
    connect(replayButton, &QPushButton::clicked, this, [this] {
        if (const records::TraineeRecord* r = selected()) emit replayRequested(*r);
    });

    // the names first, without a refresh per added item
    QString error;
    const QStringList names = store_.trainees(&error);
    traineeFilter->blockSignals(true);
    traineeFilter->addItem("All trainees");
    traineeFilter->addItems(names);
    traineeFilter->blockSignals(false);
    refresh();
}

void RecordsDialog::refresh() {
    records::Query query;
    if (traineeFilter->currentIndex() > 0) query.trainee = traineeFilter->currentText();
    const int o = order->currentIndex();
    // The positions in the order box carry the meaning: index 0 gives date descending, 1 date
    // ascending, 2 score descending and 3 score ascending.
    query.sort = o >= 2 ? records::SortBy::Score : records::SortBy::Date;
    query.descending = o == 0 || o == 2;
    QString error;
    shown_ = store_.list(query, &error);

    // Dropping to zero rows first deletes the old cells and clears the selection, so no earlier
    // choice carries over to a different record.
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(shown_.size()));
    for (int row = 0; row < static_cast<int>(shown_.size()); ++row) {
        const records::TraineeRecord& r = shown_[static_cast<std::size_t>(row)];
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        table->setItem(row, 0, cell(r.trainee));
        table->setItem(row, 1, cell(r.started.toLocalTime().toString("yyyy-MM-dd hh:mm")));
        table->setItem(row, 2, cell(sessions::surgeryTimeText(r.durationS), right));
        // A record without a score shows a dash; a score of 87.6 is rounded to 88.
        table->setItem(row, 3, cell(r.score ? QString::number(*r.score, 'f', 0) : QString("—"), right));
        table->setItem(row, 4, cell(QString::number(r.warnings), right));
        QString note = r.note;
        if (r.pending)
            note = note.isEmpty() ? "waiting to be sent to the server" : note + "; waiting to be sent";
        table->setItem(row, 5, cell(note));
    }
    table->resizeColumnsToContents();
    const QString count = QString("%1 record%2").arg(shown_.size()).arg(shown_.size() == 1 ? "" : "s");
    status->setText(error.isEmpty() ? count : count + ". " + error);
    updateButtons();
}

const records::TraineeRecord* RecordsDialog::selected() const {
    const QList<QTableWidgetItem*> items = table->selectedItems();
    if (items.isEmpty()) return nullptr;
    // Whole rows are selected, so the first item's row stands for all of them. It matches shown_
    // only while the table keeps the order refresh() filled in; sorting inside the widget would
    // break this.
    const int row = items.front()->row();
    return row >= 0 && row < static_cast<int>(shown_.size()) ? &shown_[static_cast<std::size_t>(row)]
                                                             : nullptr;
}

void RecordsDialog::updateButtons() {
    const records::TraineeRecord* r = selected();
    // The files are looked up on disk at each selection change and refresh, so a record whose
    // report is gone by then gets a disabled button.
    reportButton->setEnabled(r && !r->reportHtmlPath.isEmpty() && QFileInfo(r->reportHtmlPath).isFile());
    replayButton->setEnabled(r && !r->recordingPath.isEmpty() && QFileInfo(r->recordingPath).isFile());
}

// The error pointer must not be null, as each failing path writes to it. True means that the
// window was shown, not that it was closed, because show() returns at once.
bool showReportDialog(const QString& htmlPath, QWidget* parent, QString* error) {
    const QFileInfo info(htmlPath);
    if (!info.isFile()) {
        *error = "the report " + htmlPath + " is missing";
        return false;
    }
    if (info.size() > kMaxReportBytes) {
        *error = "the report " + htmlPath + " is larger than 64 MB";
        return false;
    }
    QFile file(htmlPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "the report " + htmlPath + " cannot be read: " + file.errorString();
        return false;
    }
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("reportDialog");
    // No pointer to the window is kept: it deletes itself when closed, or goes with its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Surgery report — " + info.fileName());
    dialog->resize(900, 760);
    auto* layout = new QVBoxLayout(dialog);
    auto* browser = new QTextBrowser;
    browser->setObjectName("reportBrowser");
    browser->setOpenExternalLinks(false);
    // setHtml is given no file location, so relative images and links in the report are looked up
    // in the report's own folder through this path.
    browser->setSearchPaths({info.absolutePath()});
    browser->setHtml(QString::fromUtf8(file.readAll()));
    layout->addWidget(browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->show();
    return true;
}

}  // namespace tsr
