PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT);
INSERT INTO customer VALUES(1,'O''Brien','-- not a remark; nor this');
INSERT INTO customer VALUES(2,'a;b',NULL); -- two
CREATE TABLE audit (customer_id INTEGER, what TEXT);
CREATE TABLE IF NOT EXISTS "orders" (id INTEGER PRIMARY KEY, customer_id INTEGER);
CREATE TRIGGER customer_ai AFTER INSERT ON customer
BEGIN
  INSERT INTO audit VALUES (new.id, 'insert'); -- noted
  UPDATE audit SET what = what || '!' WHERE customer_id = new.id;
END;
CREATE VIEW customer_names AS SELECT name FROM customer;
CREATE INDEX customer_name ON customer (name);
INSERT INTO customer VALUES(3,'x',NULL)
/
CREATE TEMPORARY TRIGGER orders_ai AFTER INSERT ON "orders"
BEGIN
  INSERT INTO audit VALUES (new.customer_id, 'order');
  UPDATE audit SET what = what || '+' WHERE what = 'order';
END;
INSERT INTO "orders" VALUES(1, 3);
SELECT * FROM customer;
COMMIT;
