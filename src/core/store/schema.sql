PRAGMA user_version = 14;
CREATE TABLE tasklist (
    id            INTEGER NOT NULL PRIMARY KEY,
    name          TEXT,
    scheduletable TEXT,
    description   TEXT,
    host          TEXT NOT NULL DEFAULT '', -- version 7: the host whose service runs it; empty for this machine
    databaseid    INTEGER,                  -- version 10: the oracledatabase whose datafiles it checks; NULL for none
    -- Version 12: the days its schedule runs on (1 Monday, 2 Tuesday, ... 64 Sunday, summed; NULL every day), the
    -- length of its window in minutes (NULL or 0: none), whether checks still running at the window's end are
    -- stopped (1) or finish (NULL, 0), the days within which every block is to be checked (NULL: 7), and when the
    -- schedule was set (stored time; NULL before version 12).
    scheduledays  INTEGER,
    windowminutes INTEGER,
    windowstop    INTEGER,
    coveragedays  INTEGER,
    schedulesince TEXT
);
CREATE TABLE task (
    id         INTEGER NOT NULL,
    tasklistid INTEGER NOT NULL,
    filename   TEXT,
    startblock INTEGER,
    endblock   INTEGER,
    blocksize  INTEGER,
    filesize   INTEGER,            -- bytes, 64-bit
    filenumber INTEGER,            -- version 10: the file's number (FILE#) in the tasklist's database; NULL for none
    dbstate    INTEGER NOT NULL DEFAULT 0, -- version 10: 1 when the file is no longer in the database
    PRIMARY KEY (id, tasklistid)
);
CREATE TABLE tasklog (
    id         INTEGER NOT NULL,
    taskid     INTEGER NOT NULL,
    tasklistid INTEGER NOT NULL,
    content    BLOB,               -- captured bytes, as the run wrote them
    begintime  TEXT,               -- local time 'yyyy-MM-dd HH:mm:ss.zzz'
    endtime    TEXT,               -- same format
    duration   INTEGER,            -- milliseconds
    verdict    INTEGER,            -- what the run found: 1 clean, 2 corrupt, 3 influx, 4 error, 5 incomplete
    badpages   INTEGER,            -- corrupt (or influx) pages
    verdictdetail TEXT,            -- the first bad pages, the DBV message, or why the run is incomplete
    deliveryid TEXT,               -- version 9: set for a log that waited in an outbox, stored once
    checked    TEXT,               -- version 12: the block ranges checked completely, [[first,last],...]; [[0,0]] the whole task
    filesize   INTEGER,            -- version 13: the bytes the run found the file to hold; NULL where not known
    PRIMARY KEY (id, taskid, tasklistid)
);
CREATE INDEX ibegintime   ON tasklog (begintime);
CREATE INDEX itasklogtask ON tasklog (taskid, tasklistid, begintime);
CREATE INDEX itasktasklist ON task (tasklistid);
-- Version 2: verdicts, and the indexes that page through the run history.
CREATE INDEX itasklogverdict  ON tasklog (verdict, begintime);
CREATE INDEX itasklogproblem  ON tasklog (begintime) WHERE verdict IN (2, 4);
CREATE INDEX itasklogtasklist ON tasklog (tasklistid, begintime);
-- Version 3 re-reads verdicts and adds nothing here.
-- Version 4: periodic log files find the logs stored in their period by end time.
CREATE INDEX itasklogend      ON tasklog (endtime);
-- Version 9: a log that waited in an outbox is stored once, however often its delivery is tried.
CREATE UNIQUE INDEX itasklogdelivery ON tasklog (deliveryid) WHERE deliveryid IS NOT NULL;
-- Version 5: a tasklist due in a minute is claimed by the one scheduler that
-- runs it, and a task by the one program that checks it.
CREATE TABLE scheduleclaim (
    tasklistid INTEGER NOT NULL,
    dueminute  TEXT NOT NULL,      -- wall-clock minute 'yyyy-MM-dd HH:mm'
    claimedat  INTEGER NOT NULL,   -- milliseconds since the epoch
    owner      TEXT NOT NULL,      -- the scheduler that claimed it
    pid        INTEGER,
    host       TEXT,
    PRIMARY KEY (tasklistid, dueminute)
);
CREATE TABLE taskclaim (
    taskid     INTEGER NOT NULL,
    tasklistid INTEGER NOT NULL,
    owner      TEXT NOT NULL,      -- the run queue that claimed it
    pid        INTEGER,
    host       TEXT,
    claimedat  INTEGER NOT NULL,   -- milliseconds since the epoch, renewed while the check runs
    refusedat  INTEGER,            -- version 8: when it first kept another program from the task
    PRIMARY KEY (taskid, tasklistid)
);
-- Version 6: each task's latest log, kept by triggers, for the last results and the marks.
CREATE TABLE tasklastrun (
    taskid        INTEGER NOT NULL,
    tasklistid    INTEGER NOT NULL,
    logid         INTEGER NOT NULL,    -- the id of the task's latest log
    begintime     TEXT,
    verdict       INTEGER,
    badpages      INTEGER,
    verdictdetail TEXT,
    PRIMARY KEY (tasklistid, taskid)
) WITHOUT ROWID;
CREATE INDEX itasklastrunproblem ON tasklastrun (tasklistid, verdict) WHERE verdict IN (2, 4);
CREATE TRIGGER tasklastrun_insert AFTER INSERT ON tasklog BEGIN
    INSERT OR REPLACE INTO tasklastrun (taskid, tasklistid, logid, begintime, verdict, badpages, verdictdetail)
    SELECT taskid, tasklistid, id, begintime, verdict, badpages, verdictdetail FROM tasklog
    WHERE taskid=new.taskid AND tasklistid=new.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1;
END;
CREATE TRIGGER tasklastrun_delete AFTER DELETE ON tasklog
WHEN old.id = (SELECT logid FROM tasklastrun WHERE tasklistid=old.tasklistid AND taskid=old.taskid) BEGIN
    DELETE FROM tasklastrun WHERE tasklistid=old.tasklistid AND taskid=old.taskid;
    INSERT INTO tasklastrun (taskid, tasklistid, logid, begintime, verdict, badpages, verdictdetail)
    SELECT taskid, tasklistid, id, begintime, verdict, badpages, verdictdetail FROM tasklog
    WHERE taskid=old.taskid AND tasklistid=old.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1;
END;
CREATE TRIGGER tasklastrun_update AFTER UPDATE OF taskid, tasklistid, begintime, verdict, badpages, verdictdetail
ON tasklog BEGIN
    DELETE FROM tasklastrun WHERE tasklistid=old.tasklistid AND taskid=old.taskid;
    DELETE FROM tasklastrun WHERE tasklistid=new.tasklistid AND taskid=new.taskid;
    INSERT INTO tasklastrun (taskid, tasklistid, logid, begintime, verdict, badpages, verdictdetail)
    SELECT taskid, tasklistid, id, begintime, verdict, badpages, verdictdetail FROM tasklog
    WHERE taskid=old.taskid AND tasklistid=old.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1;
    INSERT OR REPLACE INTO tasklastrun (taskid, tasklistid, logid, begintime, verdict, badpages, verdictdetail)
    SELECT taskid, tasklistid, id, begintime, verdict, badpages, verdictdetail FROM tasklog
    WHERE taskid=new.taskid AND tasklistid=new.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1;
END;
-- Version 6: the index of the words of every log, through which a text search reads only the logs that can hold
-- the text; only which logs hold a word is kept (detail=none), the words read as TextSearch reads them.
CREATE VIRTUAL TABLE tasklogtext USING fts5(content, content='tasklog', detail=none, tokenize='ascii');
CREATE TRIGGER tasklogtext_insert AFTER INSERT ON tasklog BEGIN
    INSERT INTO tasklogtext (rowid, content) VALUES (new.rowid, new.content);
END;
CREATE TRIGGER tasklogtext_delete AFTER DELETE ON tasklog BEGIN
    INSERT INTO tasklogtext (tasklogtext, rowid, content) VALUES ('delete', old.rowid, old.content);
END;
CREATE TRIGGER tasklogtext_update AFTER UPDATE OF content ON tasklog BEGIN
    INSERT INTO tasklogtext (tasklogtext, rowid, content) VALUES ('delete', old.rowid, old.content);
    INSERT INTO tasklogtext (rowid, content) VALUES (new.rowid, new.content);
END;
-- Version 7: runs asked for in a window and carried out by the service of the tasklist's host, and when
-- each host's service last said it was alive (times in milliseconds since the epoch).
CREATE TABLE runrequest (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,  -- never reused: a window follows a request by its id
    taskid      INTEGER NOT NULL,
    tasklistid  INTEGER NOT NULL,
    host        TEXT NOT NULL,
    requestedat INTEGER NOT NULL,
    state       INTEGER NOT NULL,       -- 0 waiting, 1 running, 2 ended
    claimedby   TEXT,                   -- the service that runs it
    progress    INTEGER NOT NULL DEFAULT 0,  -- percent
    updatedat   INTEGER,
    logid       INTEGER,                -- the log its run stored
    message     TEXT                    -- why it ended without a log
);
CREATE INDEX irunrequesthost ON runrequest (host, state, id);
CREATE TABLE hostservice (
    host      TEXT NOT NULL PRIMARY KEY,
    seenat    INTEGER NOT NULL,
    pid       INTEGER,
    -- Version 9: which start of the service marked it last (NULL once it stopped), on which machine, since when;
    -- and when a service found another of its host alive in the row, with who that was; and since when results
    -- wait in its outbox (the oldest ended then).
    owner     TEXT,
    machine   TEXT,
    startedat INTEGER,
    clashat   INTEGER,
    clash     TEXT,
    waitingsince INTEGER
);
-- Version 10: the Oracle databases whose datafiles tasklists follow, and how Kestrix logs in to each. No secret is
-- kept: a password login names the user, whose password is in the system keyring.
CREATE TABLE oracledatabase (
    id          INTEGER NOT NULL PRIMARY KEY,
    host        TEXT NOT NULL DEFAULT '',   -- the host whose instance it is; empty for this machine
    name        TEXT NOT NULL,              -- as the DBA named it
    oraclehome  TEXT,
    sid         TEXT,
    loginmethod INTEGER NOT NULL DEFAULT 0, -- 0 OS authentication, 1 wallet alias, 2 user with a password
    loginalias  TEXT,                       -- the connect identifier of a wallet alias or a password login
    loginuser   TEXT,                       -- the user of a password login
    dbid        INTEGER NOT NULL DEFAULT 0, -- 0 until it was first read
    lastread    TEXT,                       -- local time of the last good read
    lasterror   TEXT                        -- why the last read failed; empty after a good one
);
CREATE UNIQUE INDEX ioracledatabasename ON oracledatabase (host, name);
-- Version 11: the bad blocks each run found (kind 2 corrupt, 3 influx, as the verdicts), and the register of each
-- datafile's bad blocks: when each was first and last found (begin times of those runs), and when a later run that
-- checked it found it good (NULL: still bad; transient 1: the run checked the bad blocks alone again).
CREATE TABLE logblock (
    tasklistid INTEGER NOT NULL,
    taskid     INTEGER NOT NULL,
    logid      INTEGER NOT NULL,
    block      INTEGER NOT NULL,
    kind       INTEGER NOT NULL,
    PRIMARY KEY (tasklistid, taskid, logid, block)
) WITHOUT ROWID;
CREATE TABLE badblock (
    tasklistid INTEGER NOT NULL,
    taskid     INTEGER NOT NULL,
    block      INTEGER NOT NULL,
    kind       INTEGER NOT NULL,
    firstfound TEXT NOT NULL,
    firstlogid INTEGER NOT NULL,
    lastfound  TEXT NOT NULL,
    lastlogid  INTEGER NOT NULL,
    goneat     TEXT,
    gonelogid  INTEGER,
    transient  INTEGER NOT NULL DEFAULT 0,
    -- version 14: what the database said the block belongs to (1 an extent, 2 a segment header, 3 free space, 0 none
    -- of them; NULL: not asked), and when it was asked
    ownerkind    INTEGER,
    owner        TEXT,
    segmenttype  TEXT,
    partitionname TEXT,
    segmentname  TEXT,
    ownerat      TEXT,
    PRIMARY KEY (tasklistid, taskid, block)
) WITHOUT ROWID;
CREATE INDEX ibadblockstill ON badblock (tasklistid, taskid) WHERE goneat IS NULL AND kind = 2;
CREATE TRIGGER logblock_delete AFTER DELETE ON tasklog BEGIN
    DELETE FROM logblock WHERE tasklistid=old.tasklistid AND taskid=old.taskid AND logid=old.id;
END;
CREATE TRIGGER badblock_task_delete AFTER DELETE ON task BEGIN
    DELETE FROM badblock WHERE tasklistid=old.tasklistid AND taskid=old.id;
END;
-- Version 12: the block ranges each log checked completely (clean, or with its corruption recorded), filled
-- from tasklog.checked by the triggers and gone with their logs; a range 0 to 0 is the whole task. A tasklist
-- checked over several windows goes on with the ranges whose latest complete check is oldest.
CREATE TABLE sectioncheck (
    tasklistid INTEGER NOT NULL,
    taskid     INTEGER NOT NULL,
    firstblock INTEGER NOT NULL,
    lastblock  INTEGER NOT NULL,
    checkedat  TEXT NOT NULL,      -- the log's end time
    logid      INTEGER NOT NULL,
    PRIMARY KEY (tasklistid, taskid, firstblock, lastblock, checkedat, logid)
) WITHOUT ROWID;
CREATE INDEX isectionchecklog ON sectioncheck (tasklistid, taskid, logid);
CREATE TRIGGER sectioncheck_insert AFTER INSERT ON tasklog WHEN new.checked IS NOT NULL BEGIN
    INSERT OR IGNORE INTO sectioncheck (tasklistid, taskid, firstblock, lastblock, checkedat, logid)
    SELECT new.tasklistid, new.taskid, json_extract(value, '$[0]'), json_extract(value, '$[1]'),
        coalesce(new.endtime, ''), new.id FROM json_each(new.checked);
END;
CREATE TRIGGER sectioncheck_delete AFTER DELETE ON tasklog WHEN old.checked IS NOT NULL BEGIN
    DELETE FROM sectioncheck WHERE tasklistid=old.tasklistid AND taskid=old.taskid AND logid=old.id;
END;
-- Version 12: the scheduled runs that came while nothing of their host ran, noticed at the next start, each
-- raised once.
CREATE TABLE missedrun (
    tasklistid INTEGER NOT NULL,
    dueminute  TEXT NOT NULL,      -- wall-clock minute 'yyyy-MM-dd HH:mm'
    noticedat  INTEGER NOT NULL,   -- milliseconds since the epoch
    host       TEXT,               -- the host whose window or service noticed it
    PRIMARY KEY (tasklistid, dueminute)
);
