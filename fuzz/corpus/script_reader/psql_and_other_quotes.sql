\restrict k1
SELECT E'it\'s;', $$a;
$$, $fn$ ; $fn$, $1 /* a /* b */ ; */;
COPY t (a) FROM stdin;
1
\.
INSERT INTO t VALUES (q'[it's; ]'), [a;
b];
\unrestrict k1
