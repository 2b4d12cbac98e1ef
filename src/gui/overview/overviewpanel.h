#pragma once

#include "core/schedule/schedulewindow.h"

#include <QDate>
#include <QWidget>

#include <optional>

class OverviewModel;
class OverviewReader;
class QFrame;
class QLabel;
class RunChart;
class Store;
class TileView;

// The Overview page (TsOverview): a tile per tasklist with the worst result
// of its datafiles, their counts, the oldest check and the next run, and a
// chart of the runs of the last 30 days by result. It reads only while it
// is on screen; what changes meanwhile is read when it is shown again.
class OverviewPanel : public QWidget {
    Q_OBJECT

public:
    explicit OverviewPanel(Store &store, QWidget *parent = nullptr);

    // Tasklists were added, deleted, renamed or imported, or logs deleted:
    // everything is read again.
    void refresh();
    // A run of one of the tasklist's tasks ended, or its tasks changed.
    void tasklistChanged(int tasklistid);
    void scheduleChanged(int tasklistid, const QString &scheduletable, const ScheduleWindow &window);
    // Coverage is counted in the sections of the settings.
    void setSectionSizeMb(int megabytes);
    // The minute moved on: ages and next runs follow, and a new day moves the chart.
    void clockTicked();
    void setOverdueDays(int days);
    // Why checks cannot run on this machine, told at the top of the page
    // with a way to Options; empty when they can.
    void setProgramProblem(const QString &problem);

    bool isReading() const;
    OverviewModel *model() const { return m_model; }
    TileView *tiles() const { return m_tiles; }
    RunChart *chart() const { return m_chart; }
    OverviewReader *reader() const { return m_reader; }

signals:
    void tasklistClicked(int tasklistid);
    // The notice's button: Options, on the page of the dbverify program.
    void optionsRequested();
    void dayClicked(const QDate &day);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void readAll();
    void updateSummaryLine();
    void showFailure(const QString &message);
    // A console of other hosts' tasklists needs no dbverify program of its own.
    void updateProgramNotice();

    Store &m_store;
    OverviewModel *m_model = nullptr;
    OverviewReader *m_reader = nullptr;
    TileView *m_tiles = nullptr;
    RunChart *m_chart = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_chartTitle = nullptr;
    QFrame *PnlNoDbverify = nullptr;
    QLabel *LbNoDbverify = nullptr;
    QString m_programProblem;
    bool m_stale = true;  // read everything before it is seen
    bool m_loaded = false; // everything was read once
    bool m_neverRead = true;
    bool m_readOnPaint = false; // the first read begins when the page is drawn
    QDate m_today;        // the last day of the chart
};
