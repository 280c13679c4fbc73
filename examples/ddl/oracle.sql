-- Status and log tables of the checksum run for the database type "ORACLE", owned
-- by the user (schema) ZEPHALIS.
--
-- ZPH000CHK holds one row per program, found by CHKPRG. The update sets CHKDAT
-- with sysdate; a new row takes it from the default. Oracle stores the empty
-- text as NULL, and the checksum of a file that could not be read is empty:
-- CHKCHK therefore admits NULL.
-- ZPH000LOG holds one row per recorded file. Its key includes LOGDAT, which the
-- database fills in to the second; two rows of one program within one second
-- collide (ORA-00001) and the log insert tries again a second later.
CREATE TABLE ZEPHALIS.ZPH000CHK (
  CHKPRG VARCHAR2(260) NOT NULL,
  CHKSTA NUMBER(10) NOT NULL,
  CHKDAT DATE DEFAULT SYSDATE NOT NULL,
  CHKERF VARCHAR2(10) NOT NULL,
  CHKCHK VARCHAR2(32),
  CONSTRAINT ZPH000CHK_PK PRIMARY KEY (CHKPRG)
);

CREATE TABLE ZEPHALIS.ZPH000LOG (
  LOGIDE VARCHAR2(5) NOT NULL,
  LOGPRG VARCHAR2(260) NOT NULL,
  LOGACT VARCHAR2(11) NOT NULL,
  LOGDAT DATE DEFAULT SYSDATE NOT NULL,
  CONSTRAINT ZPH000LOG_PK PRIMARY KEY (LOGIDE, LOGPRG, LOGDAT)
);

-- ZPH000SQL: the history of the scripts that run once ("--pragma once:ID" before
-- the first statement), one row per ID. Tolvex creates it when it is missing; where
-- the installer's user may not create tables, create it beforehand with this text.
-- The user needs SELECT, INSERT, UPDATE and DELETE on it. SQLSTA: 1 applied, 2 failed
-- (the next call runs the script again), 3 being run by an installer.
CREATE TABLE ZEPHALIS.ZPH000SQL (
  SQLIDE VARCHAR2(100) NOT NULL,
  SQLCHK VARCHAR2(32) NOT NULL,
  SQLNAM VARCHAR2(260) NOT NULL,
  SQLDAT DATE DEFAULT SYSDATE NOT NULL,
  SQLERF VARCHAR2(128),
  SQLANZ NUMBER(10) NOT NULL,
  SQLFEH NUMBER(10) NOT NULL,
  SQLSTA NUMBER(10) NOT NULL,
  CONSTRAINT ZPH000SQL_PK PRIMARY KEY (SQLIDE)
);
