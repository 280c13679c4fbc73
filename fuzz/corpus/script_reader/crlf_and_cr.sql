SELECT a,
b FROM t;


SELECT 2;
AB;
--pragma  ignore: 942  -204
