#pragma once

#include "core/store/history.h"

#include <QWidget>

class HistoryModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QModelIndex;
class QTableView;
class Store;

// The History page (TsHistory): every run in the store, newest first, with
// filters by result, tasklist, dates and text in the output; the selected
// run's log below the list.
class HistoryPanel : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPanel(Store &store, QWidget *parent = nullptr);

    // Reads the filter controls and lists the runs that match.
    void HistoryFilterChange();
    // Shows the log of the selected run.
    void LvHistorySelectItem();
    // A run's log was stored: it is added at the top.
    void logsAdded();
    // Logs were deleted: the list is read again (at once when it is on screen).
    void logsRemoved();
    // Shows only the runs that found a problem (from a notification).
    void showProblems();
    // Shows every run begun on one day (from the Overview's chart).
    void showDay(const QDate &day);

    HistoryModel *model() const { return m_model; }
    // The divider between list and log, as kept in the settings. A page that
    // was never shown has no sizes of its own, so it keeps the one it was given.
    QByteArray splitState() const;
    void restoreSplitState(const QByteArray &state);

protected:
    void showEvent(QShowEvent *event) override;

private:
    HistoryFilter filterFromControls() const;
    void fillTasklists();
    void fillHosts();
    // Sets the filter to one result entry and, when day is valid, one day; nothing else.
    void showOnly(int resultEntry, const QDate &day);
    void readAgain();
    void updateStatus();
    // Widens the result column to the results shown, up to a limit past
    // which they are cut in the middle (the tooltip has them whole).
    void fitResultColumn(const QModelIndex &parent, int first, int last);

    Store &m_store;
    HistoryModel *m_model = nullptr;
    bool m_stale = true; // the list must be read again before it is seen
    bool m_shown = false;
    QByteArray m_split; // divider to apply when the page is first shown
    QComboBox *m_resultFilter = nullptr;
    QComboBox *m_tasklistFilter = nullptr;
    QComboBox *m_hostFilter = nullptr;
    QCheckBox *m_fromEnabled = nullptr;
    QDateEdit *m_fromDate = nullptr;
    QCheckBox *m_toEnabled = nullptr;
    QDateEdit *m_toDate = nullptr;
    QLineEdit *m_textFilter = nullptr;
    QTimer *m_textPause = nullptr;
    QLabel *m_status = nullptr;
    QSplitter *m_splitter = nullptr;
    QTableView *m_historyList = nullptr;
    QPlainTextEdit *m_logText = nullptr;
};
