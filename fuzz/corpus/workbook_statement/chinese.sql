CREATE TABLE 概述 (  项目 TEXT,  状态 TEXT ) 
INSERT INTO 概述 ( 项目,  状态 ) VALUES( '温度',  '正常' ) 
