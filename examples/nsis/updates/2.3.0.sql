-- Version 2.3.0: the customers.
--pragma once:2.3.0-kunden
--pragma onerror:abort
CREATE TABLE %SCHEMA%.KUNDE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL);
INSERT INTO %SCHEMA%.KUNDE (ID, NAME) VALUES (1, 'Huber');
