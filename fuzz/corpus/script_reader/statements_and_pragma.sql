SELECT a
-- note
FROM t;
DROP TABLE old_data;
--pragma ignore:-204 942
INSERT INTO t VALUES ('It''s;
y');
