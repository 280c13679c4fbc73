-- Version 2.4.0: the invoices, with their first rows all or nothing.
--pragma once:2.4.0-rechnungen
--pragma onerror:abort
CREATE TABLE %SCHEMA%.RECHNUNG (ID INTEGER NOT NULL PRIMARY KEY, KUNDE INTEGER NOT NULL, BETRAG DECIMAL(10, 2));
--pragma transaction:begin
INSERT INTO %SCHEMA%.RECHNUNG (ID, KUNDE, BETRAG) VALUES (1, 1, 120.50);
INSERT INTO %SCHEMA%.RECHNUNG (ID, KUNDE, BETRAG) VALUES (2, 1, 80.00);
--pragma transaction:commit
