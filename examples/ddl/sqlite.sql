-- Status and log tables of the checksum run for the database type "SQLITE".
-- SQLite has no schemas: the tables stand unqualified in the database file.
--
-- ZPH000CHK holds one row per program, found by CHKPRG. The update sets CHKDAT
-- from the database's clock; a new row takes it from the default.
-- ZPH000LOG holds one row per recorded file. Its key includes LOGDAT, which the
-- database fills in, so two rows for the same program within one second collide
-- and the log insert tries again a second later.
CREATE TABLE ZPH000CHK (
  CHKPRG VARCHAR(260) NOT NULL PRIMARY KEY,
  CHKSTA INTEGER NOT NULL,
  CHKDAT TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CHKERF VARCHAR(10) NOT NULL,
  CHKCHK VARCHAR(32) NOT NULL
);

CREATE TABLE ZPH000LOG (
  LOGIDE VARCHAR(5) NOT NULL,
  LOGPRG VARCHAR(260) NOT NULL,
  LOGACT VARCHAR(11) NOT NULL,
  LOGDAT TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (LOGIDE, LOGPRG, LOGDAT)
);

-- ZPH000SQL: the history of the scripts that run once ("--pragma once:ID" before
-- the first statement), one row per ID. Tolvex creates it when it is missing; where
-- the installer's user may not create tables, create it beforehand with this text.
-- The user needs SELECT, INSERT, UPDATE and DELETE on it. SQLSTA: 1 applied, 2 failed
-- (the next call runs the script again), 3 being run by an installer.
CREATE TABLE ZPH000SQL (
  SQLIDE VARCHAR(100) NOT NULL PRIMARY KEY,
  SQLCHK VARCHAR(32) NOT NULL,
  SQLNAM VARCHAR(260) NOT NULL,
  SQLDAT TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  SQLERF VARCHAR(128),
  SQLANZ INTEGER NOT NULL,
  SQLFEH INTEGER NOT NULL,
  SQLSTA INTEGER NOT NULL
);
