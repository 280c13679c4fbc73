-- Status and log tables of the checksum run for the database type "POSTGRESQL",
-- in the schema ZEPHALIS of the application's database:
--   CREATE SCHEMA ZEPHALIS;
-- Names without quotes: PostgreSQL folds ZEPHALIS.ZPH000CHK to zephalis.zph000chk,
-- as it does in the checksum run's statements.
--
-- ZPH000CHK holds one row per program, found by CHKPRG. The update sets CHKDAT
-- with clock_timestamp() (CURRENT_TIMESTAMP would be the start of the
-- transaction); a new row takes it from the default.
-- ZPH000LOG holds one row per recorded file. Its key includes LOGDAT, which the
-- database fills in to the microsecond; should two rows of one program still
-- collide (SQLSTATE 23505), the log insert tries again a second later.
CREATE TABLE ZEPHALIS.ZPH000CHK (
  CHKPRG VARCHAR(260) NOT NULL,
  CHKSTA INTEGER NOT NULL,
  CHKDAT TIMESTAMP NOT NULL DEFAULT clock_timestamp(),
  CHKERF VARCHAR(10) NOT NULL,
  CHKCHK VARCHAR(32) NOT NULL,
  CONSTRAINT ZPH000CHK_PK PRIMARY KEY (CHKPRG)
);

CREATE TABLE ZEPHALIS.ZPH000LOG (
  LOGIDE VARCHAR(5) NOT NULL,
  LOGPRG VARCHAR(260) NOT NULL,
  LOGACT VARCHAR(11) NOT NULL,
  LOGDAT TIMESTAMP NOT NULL DEFAULT clock_timestamp(),
  CONSTRAINT ZPH000LOG_PK PRIMARY KEY (LOGIDE, LOGPRG, LOGDAT)
);

-- ZPH000SQL: the history of the scripts that run once ("--pragma once:ID" before
-- the first statement), one row per ID. Tolvex creates it when it is missing; where
-- the installer's user may not create tables, create it beforehand with this text.
-- The user needs SELECT, INSERT, UPDATE and DELETE on it. SQLSTA: 1 applied, 2 failed
-- (the next call runs the script again), 3 being run by an installer.
CREATE TABLE ZEPHALIS.ZPH000SQL (
  SQLIDE VARCHAR(100) NOT NULL,
  SQLCHK VARCHAR(32) NOT NULL,
  SQLNAM VARCHAR(260) NOT NULL,
  SQLDAT TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  SQLERF VARCHAR(128),
  SQLANZ INTEGER NOT NULL,
  SQLFEH INTEGER NOT NULL,
  SQLSTA INTEGER NOT NULL,
  CONSTRAINT ZPH000SQL_PK PRIMARY KEY (SQLIDE)
);
