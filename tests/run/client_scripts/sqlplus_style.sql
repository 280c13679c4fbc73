--------------------------------------------------------
--  DDL for Table CUSTOMER
--------------------------------------------------------

  CREATE TABLE "SHOP"."CUSTOMER" 
   (	"ID" NUMBER(*,0), 
	"NAME" VARCHAR2(40 BYTE)
   ) ;
REM INSERTING into SHOP.CUSTOMER
Insert into SHOP.CUSTOMER (ID,NAME) values ('1','O''Brien');
Insert into SHOP.CUSTOMER (ID,NAME) values ('2','a/b');
--------------------------------------------------------
--  DDL for Procedure ADD_CUSTOMER
--------------------------------------------------------
set define off;

  CREATE OR REPLACE EDITIONABLE PROCEDURE "SHOP"."ADD_CUSTOMER" (p_id NUMBER, p_name VARCHAR2) AS
BEGIN
  -- don't commit here
  INSERT INTO customer VALUES (p_id, p_name);
END;

/
--------------------------------------------------------
--  Constraints for Table CUSTOMER
--------------------------------------------------------

  ALTER TABLE "SHOP"."CUSTOMER" MODIFY ("ID" NOT NULL ENABLE);
BEGIN
  add_customer(3, 'x;y');
END;
/
