-- Tables of the product database that the updater and its configuration store use.

CREATE TABLE IF NOT EXISTS config (
  var_name  VARCHAR(128) NOT NULL,
  var_type  VARCHAR(16)  NOT NULL DEFAULT 'string',
  var_int   INT          NOT NULL DEFAULT 0,
  var_char  TEXT         NULL,
  var_float DOUBLE       NOT NULL DEFAULT 0,
  host      INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (var_name, host)
) DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_bin;

CREATE TABLE IF NOT EXISTS db_version (
  version VARCHAR(16) NOT NULL
) DEFAULT CHARSET = utf8mb4;
