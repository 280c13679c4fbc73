-- Status and log tables of the checksum run for the database type "MYSQL"
-- (MySQL and MariaDB), in the database ZEPHALIS.
--
-- latin1 is MySQL's name for Windows-1252, the code page of the installer's texts.
-- ZPH000CHK holds one row per program, found by CHKPRG. The update sets CHKDAT
-- with sysdate(); a new row takes it from the default.
-- ZPH000LOG holds one row per recorded file. Its key includes LOGDAT, which the
-- database fills in to the microsecond: a log insert on this type is not tried
-- again after a duplicate key, so the time must tell two rows of one program apart.
--
-- The data source should count matched rather than changed rows (MariaDB
-- Connector/ODBC: OPTION=2, "return matched rows"): otherwise an update that
-- changes no value affects no row and the checksum run inserts a duplicate.
CREATE TABLE ZEPHALIS.ZPH000CHK (
  CHKPRG VARCHAR(260) NOT NULL,
  CHKSTA INTEGER NOT NULL,
  CHKDAT DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CHKERF VARCHAR(10) NOT NULL,
  CHKCHK VARCHAR(32) NOT NULL,
  PRIMARY KEY (CHKPRG)
) CHARACTER SET latin1;

CREATE TABLE ZEPHALIS.ZPH000LOG (
  LOGIDE VARCHAR(5) NOT NULL,
  LOGPRG VARCHAR(260) NOT NULL,
  LOGACT VARCHAR(11) NOT NULL,
  LOGDAT DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
  PRIMARY KEY (LOGIDE, LOGPRG, LOGDAT)
) CHARACTER SET latin1;

-- ZPH000SQL: the history of the scripts that run once ("--pragma once:ID" before
-- the first statement), one row per ID. Tolvex creates it when it is missing; where
-- the installer's user may not create tables, create it beforehand with this text.
-- The user needs SELECT, INSERT, UPDATE and DELETE on it. SQLSTA: 1 applied, 2 failed
-- (the next call runs the script again), 3 being run by an installer.
CREATE TABLE ZEPHALIS.ZPH000SQL (
  SQLIDE VARCHAR(100) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  SQLCHK VARCHAR(32) NOT NULL,
  SQLNAM VARCHAR(260) NOT NULL,
  SQLDAT DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  SQLERF VARCHAR(128),
  SQLANZ INTEGER NOT NULL,
  SQLFEH INTEGER NOT NULL,
  SQLSTA INTEGER NOT NULL,
  PRIMARY KEY (SQLIDE)
) CHARACTER SET utf8mb4;
