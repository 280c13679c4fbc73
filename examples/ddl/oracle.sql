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
