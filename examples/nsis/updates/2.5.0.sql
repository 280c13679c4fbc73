-- Version 2.5.0: where a customer lives. An ALTER TABLE cannot run twice, which is
-- what the once line is for.
--pragma once:2.5.0-kunden-ort
--pragma onerror:abort
ALTER TABLE %SCHEMA%.KUNDE ADD ORT VARCHAR(40);
UPDATE %SCHEMA%.KUNDE SET ORT = 'Linz' WHERE ID = 1;
