-- Status and log tables of the checksum run for the database types "MSSQL" and
-- "SQLSERVER" (Microsoft SQL Server), in the schema ZEPHALIS:
--   CREATE SCHEMA ZEPHALIS;
--
-- ZPH000CHK holds one row per program, found by CHKPRG. The update sets CHKDAT
-- with CURRENT_TIMESTAMP; a new row takes it from the default.
-- ZPH000LOG holds one row per recorded file. Its key includes LOGDAT, which the
-- database fills in; two rows of one program within the same tick collide
-- (2627) and the log insert tries again a second later.
CREATE TABLE ZEPHALIS.ZPH000CHK (
  CHKPRG VARCHAR(260) NOT NULL,
  CHKSTA INTEGER NOT NULL,
  CHKDAT DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CHKERF VARCHAR(10) NOT NULL,
  CHKCHK VARCHAR(32) NOT NULL,
  CONSTRAINT ZPH000CHK_PK PRIMARY KEY (CHKPRG)
);

CREATE TABLE ZEPHALIS.ZPH000LOG (
  LOGIDE VARCHAR(5) NOT NULL,
  LOGPRG VARCHAR(260) NOT NULL,
  LOGACT VARCHAR(11) NOT NULL,
  LOGDAT DATETIME2(3) NOT NULL DEFAULT SYSDATETIME(),
  CONSTRAINT ZPH000LOG_PK PRIMARY KEY (LOGIDE, LOGPRG, LOGDAT)
);

-- ZPH000SQL: the history of the scripts that run once ("--pragma once:ID" before
-- the first statement), one row per ID. Tolvex creates it when it is missing; where
-- the installer's user may not create tables, create it beforehand with this text.
-- The user needs SELECT, INSERT, UPDATE and DELETE on it. SQLSTA: 1 applied, 2 failed
-- (the next call runs the script again), 3 being run by an installer.
CREATE TABLE ZEPHALIS.ZPH000SQL (
  SQLIDE VARCHAR(100) COLLATE Latin1_General_BIN NOT NULL,
  SQLCHK VARCHAR(32) NOT NULL,
  SQLNAM NVARCHAR(260) NOT NULL,
  SQLDAT DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  SQLERF NVARCHAR(128),
  SQLANZ INTEGER NOT NULL,
  SQLFEH INTEGER NOT NULL,
  SQLSTA INTEGER NOT NULL,
  CONSTRAINT ZPH000SQL_PK PRIMARY KEY (SQLIDE)
);
