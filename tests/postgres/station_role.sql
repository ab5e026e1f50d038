-- A station's role: it may read the archive and add to it, nothing more. Run by an administrator
-- in the archive's database; molvane_owner is the role that ran `mvlog archive init`.
CREATE ROLE molvane_station LOGIN;
GRANT CONNECT ON DATABASE molvane TO molvane_station;
GRANT USAGE ON SCHEMA public TO molvane_station;
GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO molvane_station;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO molvane_station;
-- Tables a later version of the program adds are granted as they are made.
ALTER DEFAULT PRIVILEGES FOR ROLE molvane_owner IN SCHEMA public
  GRANT SELECT, INSERT ON TABLES TO molvane_station;
ALTER DEFAULT PRIVILEGES FOR ROLE molvane_owner IN SCHEMA public
  GRANT USAGE ON SEQUENCES TO molvane_station;
