#pragma once

#include "core/oracle/blocklookup.h"
#include "core/store/tasks.h"

#include <QWidget>

#include <optional>

class BlockOwnerLookup;
class BlockRegisterModel;
class RepairAdvicePane;
struct OracleAccess;
class QAction;
class QLabel;
class QPushButton;
class QTableView;
class RunQueue;
class Settings;
class Store;

// The register of the selected task's bad blocks (LvBadBlocks) under a line
// that sums it up (LbBadBlocks), with Check These Blocks Again; what the
// blocks belong to (LbBelongsTo, asked of the task's database by itself the
// first time, and again with Look Up Again), and what to do about the blocks
// still bad. Shown only for a datafile that ever had a bad block.
class BlockRegisterPanel : public QWidget {
    Q_OBJECT

public:
    BlockRegisterPanel(Store &store, RunQueue &queue, const Settings &settings, const OracleAccess &oracle,
                       QWidget *parent = nullptr);

    // Shows the register of a task, or hides the panel.
    void showTask(std::optional<TaskKey> task);
    // Reads the register of the task shown again (a run's log was stored).
    void reload();
    // Queues a run of dbverify over the blocks still bad alone, a section
    // for each range of them.
    void AcCheckBlocksAgainExecute();
    // Asks the task's database again what its blocks still bad belong to.
    void AcLookUpBlocksExecute();

    BlockOwnerLookup *lookup() const { return m_lookup; }
    RepairAdvicePane *advicePane() const { return m_advice; }
    BlockRegisterModel *model() const { return m_model; }
    QAction *AcCheckBlocksAgain = nullptr;
    QAction *AcLookUpBlocks = nullptr;

signals:
    // A run was queued.
    void runsQueued();

private:
    void registerRead();
    void updateSummary();
    void updateOwners();
    void lookupFinished(int tasklistid, int taskid);

    Store &m_store;
    RunQueue &m_queue;
    const Settings &m_settings;
    BlockRegisterModel *m_model = nullptr;
    QLabel *LbBadBlocks = nullptr;
    QTableView *LvBadBlocks = nullptr;
    QPushButton *BtCheckBlocksAgain = nullptr;
    QLabel *LbBelongsTo = nullptr;
    QPushButton *BtLookUpBlocks = nullptr;
    RepairAdvicePane *m_advice = nullptr;
    BlockOwnerLookup *m_lookup = nullptr;
    BlockLookupPlan m_plan;
    // Another host's datafile is checked by its service, not from here.
    bool m_remote = false;
    QString m_file; // the datafile's short name
    std::optional<TaskRow> m_taskRow;
};
