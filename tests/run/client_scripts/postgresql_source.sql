-- A database with what pg_dump writes in its own forms: a domain, an enum, a
-- function and a trigger with $$ bodies, a view, a sequence moved on by setval,
-- an identity column, and rows with tabs, backslashes, line breaks, NULLs and
-- letters outside ASCII.
CREATE DOMAIN public.positive AS integer CHECK (VALUE > 0);
CREATE TYPE public.mood AS ENUM ('sad', 'ok', 'happy');
CREATE SEQUENCE public.ticket_seq START 100;

CREATE TABLE public.kunde (
  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL,
  note text,
  mood public.mood,
  stock public.positive,
  price numeric(10, 2),
  data bytea,
  doc jsonb,
  tags text[],
  changed timestamp
);

CREATE FUNCTION public.touch() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
  -- a remark; with a ';' and a 'quote'
  NEW.changed := '2024-01-01 00:00:00';
  RETURN NEW;
END;
$$;

CREATE FUNCTION public.label(k public.kunde) RETURNS text
    LANGUAGE sql
    AS $body$ SELECT k.name || ' (' || coalesce(k.note, '-') || ');' $body$;

CREATE TRIGGER kunde_touch BEFORE INSERT OR UPDATE ON public.kunde
    FOR EACH ROW EXECUTE FUNCTION public.touch();

CREATE VIEW public.kunde_label AS SELECT id, public.label(kunde.*) AS label FROM public.kunde;

INSERT INTO public.kunde (name, note, mood, stock, price, data, doc, tags) VALUES
  ('Łódź ä', E'tab\there\nline two\\backslash', 'happy', 3, 12.50, '\x0001ff', '{"a": "b?"}', '{x,"y z"}'),
  ('O''Brien', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  ('中文 émoji 😀', E'carriage\rreturn and \\N', 'sad', 1, 0, '\x5c4e', '[]', '{}'),
  ('semi; colon', '$$ not a quote $$', 'ok', 7, -1.25, '', 'null', '{NULL}');

SELECT setval('public.ticket_seq', 1234, true);
COMMENT ON TABLE public.kunde IS 'Kunden; mit ''Notiz''';
