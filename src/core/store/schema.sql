PRAGMA user_version = 1;
CREATE TABLE tasklist (
    id            INTEGER NOT NULL PRIMARY KEY,
    name          TEXT,
    scheduletable TEXT,
    description   TEXT
);
CREATE TABLE task (
    id         INTEGER NOT NULL,
    tasklistid INTEGER NOT NULL,
    filename   TEXT,
    startblock INTEGER,
    endblock   INTEGER,
    blocksize  INTEGER,
    filesize   INTEGER,            -- bytes, 64-bit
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
    PRIMARY KEY (id, taskid, tasklistid)
);
CREATE INDEX ibegintime   ON tasklog (begintime);
CREATE INDEX itasklogtask ON tasklog (taskid, tasklistid, begintime);
CREATE INDEX itasktasklist ON task (tasklistid);
