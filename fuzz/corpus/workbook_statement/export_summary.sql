CREATE TABLE Summary (  Item TEXT,  State TEXT ) 
INSERT INTO Summary ( Item,  State ) VALUES( ' Serial Number:',  ' UTH00012345' ) 
SELECT * FROM [Summary$A1:IV65536]
