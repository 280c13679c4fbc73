-- Sample update script for Tolvex, written for the embedded SQLite database.
-- Lines that begin with "--" are comments; a statement ends with ";".

CREATE TABLE kunde (
  id    INTEGER PRIMARY KEY,
  name  VARCHAR(40) NOT NULL,
  ort   VARCHAR(40)
);

INSERT INTO kunde (id, name, ort) VALUES (1, 'Huber', 'Graz');
INSERT INTO kunde (id, name, ort) VALUES (2, 'O''Brien', 'Dublin');
INSERT INTO kunde (id, name, ort) VALUES (3, 'Semikolon; im Text', 'Wien');
INSERT INTO kunde (id, name, ort) VALUES (4, 'Zwei
Zeilen', 'Linz');

-- A table of an older release may or may not be there: SQLite reports native
-- code 1 when it is missing, and the pragma line lets the statement fail with it.
DROP TABLE alte_daten;
--pragma ignore:1

-- Inserting an existing key fails with native code 19; passed over here as well.
INSERT INTO kunde (id, name, ort) VALUES (1, 'Huber', 'Graz');
--pragma ignore:19

-- Runs once for every name of the installer's name list ("alpha;beta" in the
-- README's run command): %SCHEMA% and %USER% stand for the name.
CREATE TABLE protokoll_%USER% (eintrag VARCHAR(80));
INSERT INTO protokoll_%User% (eintrag) VALUES ('angelegt fuer %USER%');

UPDATE kunde SET ort = 'Salzburg' WHERE id = 1;
