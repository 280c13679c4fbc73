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
