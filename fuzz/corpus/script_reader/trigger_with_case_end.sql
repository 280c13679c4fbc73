-- Statements the author took out inside remarks, remarks after terminators, a
-- trigger whose body ends a statement with CASE ... END;
CREATE TABLE a (x INTEGER, y INTEGER DEFAULT 0);
/*
INSERT INTO a (x) VALUES (1);
DROP TABLE a;
*/
INSERT INTO a (x) VALUES (2);
/* don't "quote" me; */
INSERT INTO a (x) VALUES (3); /* four */
INSERT INTO a (x) VALUES (5);/* six */
CREATE TABLE t (a INTEGER, b TEXT);
CREATE TABLE log (id INTEGER PRIMARY KEY, msg TEXT);
CREATE TRIGGER t_ai AFTER INSERT ON t
BEGIN
  -- the size, as the author wrote it

  UPDATE t SET b = CASE WHEN NEW.a > 1 THEN 'big' ELSE 'small'
  END;
  INSERT INTO log (msg) VALUES ('inserted; /* no remark */');
END;
CREATE TEMP TRIGGER t_au AFTER UPDATE ON t BEGIN
  INSERT INTO log (msg) VALUES (CASE NEW.a WHEN 1 THEN 'one' ELSE 'more'
  END);
END;
INSERT INTO t (a) VALUES (1);
INSERT INTO t (a) VALUES (2);
INSERT INTO log (msg) VALUES ('two
lines');
