#pragma once
// File → Records…: the finished surgeries of every trainee, with their report and replay.
#include "records/RecordStore.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextBrowser;

namespace tsr {

/// Lists trainee, date, duration, score and warnings; filters by trainee, sorts by date or score, and asks
/// for a record's report or replay through its signals.
class RecordsDialog : public QDialog {
    Q_OBJECT

public:
    RecordsDialog(records::RecordStore& store, QWidget* parent = nullptr);

    /// Reads the records again with the current filter and order.
    void refresh();
    /// The records as listed, top to bottom.
    const std::vector<records::TraineeRecord>& shown() const { return shown_; }
    /// The selected record, or null.
    const records::TraineeRecord* selected() const;

    QComboBox* traineeFilter = nullptr;  // "All trainees", then each name
    QComboBox* order = nullptr;          // newest, oldest, highest score, lowest score
    QTableWidget* table = nullptr;
    QPushButton* reportButton = nullptr;
    QPushButton* replayButton = nullptr;
    QLabel* status = nullptr;

signals:
    void reportRequested(const tsr::records::TraineeRecord& record);
    void replayRequested(const tsr::records::TraineeRecord& record);

private:
    void updateButtons();

    records::RecordStore& store_;
    std::vector<records::TraineeRecord> shown_;
};

/// The HTML report of a surgery in Qt's rich-text browser; false (with *error) when it cannot be read.
bool showReportDialog(const QString& htmlPath, QWidget* parent, QString* error);

}  // namespace tsr
