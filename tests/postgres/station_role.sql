-- A station's role, made before the archive's tables are: it may read every table the owner makes
-- (molvane_owner, the role that runs `mvlog archive init`). The right to add, INSERT on loggers,
-- downloads, readings and audit_entries alone, is given once they are there, as README's SQL
-- does (the tests' GrantStationInserts).
CREATE ROLE molvane_station LOGIN;
GRANT CONNECT ON DATABASE molvane TO molvane_station;
GRANT USAGE ON SCHEMA public TO molvane_station;
ALTER DEFAULT PRIVILEGES FOR ROLE molvane_owner IN SCHEMA public
  GRANT SELECT ON TABLES TO molvane_station;
ALTER DEFAULT PRIVILEGES FOR ROLE molvane_owner IN SCHEMA public
  GRANT USAGE ON SEQUENCES TO molvane_station;
